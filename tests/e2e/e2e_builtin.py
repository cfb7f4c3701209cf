"""End-to-end tests of the builtin area (registered on import by run_e2e.py)."""
from e2e_registry import Failure, Skip, check, equal, test  # noqa: F401
