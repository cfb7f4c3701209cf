# page_bundle benchmarks
