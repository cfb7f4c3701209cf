# greet tests
