# The GIMP 3 load benchmark's file writer (bench/host3_load_bench.sh).
add_executable(host3_load_bench_file ${CMAKE_CURRENT_SOURCE_DIR}/host3_load_bench_file.cpp)
target_link_libraries(host3_load_bench_file PRIVATE jxrcore jxrfixtures)
