# url benchmarks
