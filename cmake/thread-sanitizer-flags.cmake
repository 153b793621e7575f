# This tree is the thread sanitizer build: the engine that hands files to
# worker threads and the scans split over threads run under ThreadSanitizer,
# and any report fails the test.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FIRMNAME_SANITIZE_THREADS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++-14")
endif()
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)
