/* Linker script of every portable driver module. The host loader reads
   exactly one code section, one data section, the export region and the
   relocation data, so the image holds these four sections in this order and
   nothing else: read-only and zero-initialised data are folded into .data
   (stored in the file, so nothing depends on a virtual size the loader
   ignores), and everything the loader would not read is discarded. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.init)
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.fini)
  }
  .data BLOCK(__section_alignment__) :
  {
    __data_start__ = . ;
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.data.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rodata)
    *(.rodata.*)
    *(.ctors)
    *(.dtors)
    *(.bss)
    *(.bss.*)
    *(COMMON)
    /* A stored word after the zero-initialised data keeps it in the file. */
    LONG(0x4B585452)
    __data_end__ = . ;
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
    *(.comment)
    *(.idata*)
    *(.CRT$*)
    *(.tls*)
    *(.pdata*) *(.xdata*)
    *(.rsrc*)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
