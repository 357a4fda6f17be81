# The hardening Debian builds its packages with (dpkg-buildflags with hardening=+all, and
# the stack-clash and control-flow protection that Debian 13 adds on the machines that have
# them): the release preset turns it on for what is installed and packaged.
option(VELDO_HARDENING "Build with Debian's hardening flags" OFF)
if(VELDO_HARDENING)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  # -U first: some compilers define their own level, and a second definition warns.
  add_compile_options(-fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VELDO_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(LANGUAGES CXX)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
