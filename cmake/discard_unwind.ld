/* Added to the linker's own script for setup.exe. Nothing in it unwinds: it has
   no exceptions and no start-up code that would register unwind tables, yet
   libgcc's and the runtime library's objects bring them; they go. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) *(.eh_frame.*) }
}
INSERT BEFORE .eh_frame;
