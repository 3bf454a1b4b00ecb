// The one source of korvan_test_headers, the target whose precompiled
// headers (the test framework and common standard headers) every test
// program reuses.
