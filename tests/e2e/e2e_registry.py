"""The end-to-end tests' registry and checks, shared by run_e2e.py and the test modules beside it (one module per
area: e2e_services.py, e2e_builtin.py). A test is a function of the run, registered with @test(group); the tests of
one group share one app start."""

TESTS = []


class Failure(AssertionError):
    pass


class Skip(Exception):
    """The test cannot run against this build yet; the reason says what is missing."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def test(group):
    def register(function):
        TESTS.append((function.__name__, group, function))
        return function
    return register
