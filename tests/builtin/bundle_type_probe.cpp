// Prints what "plugin:app|bundle_type" answers for this executable's marker: the JSON text "deb", ... or null.
#include <cstdio>

#include "builtin/bundle_type.hpp"

int main() {
  const auto type = velix::builtin::bundle_type_of(velix::builtin::bundle_marker());
  if (type) {
    std::printf("\"%.*s\"\n", static_cast<int>(type->size()), type->data());
  } else {
    std::printf("null\n");
  }
  return 0;
}
