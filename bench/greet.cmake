# greet benchmarks
