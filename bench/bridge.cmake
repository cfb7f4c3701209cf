# bridge benchmarks
