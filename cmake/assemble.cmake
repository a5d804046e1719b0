# Build-time assembly of 68000 and Z80 programs (test programs, benchmarks, the demo cartridge).
find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
find_program(Z80ASM z80asm REQUIRED)

# vorn_m68k_binary(<output .bin> <source .s> [INCLUDE dir...])
# Assembles a flat 68000 image linked at address 0.
function(vorn_m68k_binary out src)
  cmake_parse_arguments(ARG "" "" "INCLUDE" ${ARGN})
  get_filename_component(name ${out} NAME_WE)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(incs)
  foreach(d ${ARG_INCLUDE})
    list(APPEND incs -I ${d})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${M68K_AS} -m68000 ${incs} -I ${CMAKE_CURRENT_SOURCE_DIR} -o ${obj} ${src}
    COMMAND ${M68K_LD} -Ttext=0 -e 0 -o ${elf} ${obj}
    COMMAND ${M68K_OBJCOPY} -O binary ${elf} ${out}
    DEPENDS ${src}
    COMMENT "Assembling ${name} (68000)")
endfunction()

# vorn_z80_binary(<output .bin> <source .asm>)
function(vorn_z80_binary out src)
  get_filename_component(name ${out} NAME_WE)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Z80ASM} -o ${out} ${src}
    DEPENDS ${src}
    COMMENT "Assembling ${name} (Z80)")
endfunction()
