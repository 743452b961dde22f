# Warnings of the controller's targets. The controller compiles clean with
# every one of them (GCC, and the MinGW cross compilers); a new warning is a
# finding to fix, not to silence. Tools and tests may use the same set:
# tarvelo_target_warnings(<target>).
set(TARVELO_WARNINGS
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wdouble-promotion
  -Wold-style-cast -Wcast-align -Wcast-qual
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough -Wundef
  -Wmissing-declarations -Wredundant-decls -Wextra-semi
  -Wnon-virtual-dtor -Woverloaded-virtual -Wzero-as-null-pointer-constant
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-branches>
  $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op>)

function(tarvelo_target_warnings target)
  target_compile_options(${target} PRIVATE ${TARVELO_WARNINGS})
endfunction()
