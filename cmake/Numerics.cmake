# Floating-point rules shared by every target.
#
# The controller's outputs are reproducible to the bit: every double operation
# must be a single IEEE operation, performed in the order the source writes
# it. So: no fused multiply-add contraction, no fast-math reassociation, no
# host-specific instruction selection, and SSE2 (never the x87 stack with its
# 80-bit intermediates) on 32-bit x86.
macro(tarvelo_apply_numerics)
  add_compile_options(-ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endmacro()
