# Floating-point rules for every target of the main and the fuzz build, which include this
# file before they define any.
#
# The engine's exact values (the mipmap filter and its kernel, the smoothed ramps, and with
# them every captured frame) hold only while each multiply and add is rounded on its own.
# A compiler may otherwise fuse a * b + c into one instruction with a single rounding where
# the target has one (clang, or g++ with -march=native or on other processors), and the
# pictures would then depend on the compiler and the machine. Contraction is switched off.
add_compile_options(-ffp-contract=off)
