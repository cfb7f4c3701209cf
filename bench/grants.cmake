# grants benchmarks
