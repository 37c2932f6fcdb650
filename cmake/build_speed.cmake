# What keeps a build short: the compiler through ccache where it is
# installed (a tree built again with the same flags takes its objects from the
# cache), and the test programs compiled as unity builds (their files share
# GoogleTest's and the test host's headers, which are then read once per batch
# of files instead of once per file). The plug-in's own code is never built
# as a unity build, and keeps its full debug information: what the
# benchmarks time and the DLL are compiled file by file.
#   -DQV_CCACHE=OFF  compile without ccache
#   -DQV_UNITY=OFF   the test programs file by file too
option(QV_CCACHE "Compile through ccache where it is installed" ON)
option(QV_UNITY "Build the test programs as unity builds" ON)

if(QV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QV_CCACHE_PROGRAM ccache)
  if(QV_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE_PROGRAM})
  endif()
endif()

# A test program: a unity build in batches of eight files (two cores keep
# busy on a program of twenty files and more), with line tables alone for
# debug information (what a failure's stack trace needs; full debug
# information makes GoogleTest's code a third slower to compile).
function(qv_test_program target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(QV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Types of a file's anonymous namespace are then in an included file.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
