# A second run on an image that a first run uses is refused, in every format that keeps its writes;
# the file named is the one that would be written (for an undoable disk, its redo log, since its
# base is shared by read-only uses). See second_run_refused.sh.
foreach(case flat:disk.img growing:disk.img vmware3:disk.img sparse:disk.img undoable:disk.img.redolog)
  string(REPLACE ":" ";" parts ${case})
  list(GET parts 0 kind)
  list(GET parts 1 locked)
  zv_guest_test(second_run_refused_${kind} SOURCE ata_write_then_wait.asm EXPECT ata_write_then_wait.expected
    EXIT 1 TIMEOUT 60 PROGRAM second_run_refused.sh
    ENV ZV_SECOND_KIND=${kind} ZV_SECOND_IMAGE=disk.img ZV_SECOND_LOCKED=${locked}
    CONFIG "ata0-master: type=disk, path=disk.img, mode=${kind}, cylinders=2, heads=2, spt=17")
endforeach()
