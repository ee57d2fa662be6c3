/*
 * Runs every test between Tcl's process setup and finalization.
 */
#include <gtest/gtest.h>
#include <tcl.h>

int main(int argc, char **argv) {
    Tcl_FindExecutable(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    Tcl_Finalize();
    return rc;
}
