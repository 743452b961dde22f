# Warnings of the controller's targets. The controller compiles clean with
# every one of them (GCC, the MinGW cross compilers and Clang); a new
# warning is a finding to fix, not to silence. Tools and tests may use the
# same set: tarvelo_target_warnings(<target>).
set(TARVELO_WARNINGS
  -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion
  -Wold-style-cast -Wcast-align -Wcast-qual
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough -Wundef
  -Wmissing-declarations -Wredundant-decls -Wextra-semi
  -Wnon-virtual-dtor -Woverloaded-virtual -Wzero-as-null-pointer-constant
  # Clang's -Wdouble-promotion also flags the exact widening of the
  # single-precision constants into double fields, done on purpose here.
  $<$<CXX_COMPILER_ID:GNU>:-Wdouble-promotion>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-branches>
  $<$<CXX_COMPILER_ID:GNU>:-Wlogical-op>
  # Clang's -Wconversion also covers int/unsigned index conversions, which
  # GCC's leaves out for C++: left out for Clang too, one rule for both.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)

function(tarvelo_target_warnings target)
  target_compile_options(${target} PRIVATE ${TARVELO_WARNINGS})
endfunction()
