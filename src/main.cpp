// Process entry of NUBO desktop: no arguments of its own, everything is compiled in.
#include "app.hpp"

int main() { return nubo::run(); }
