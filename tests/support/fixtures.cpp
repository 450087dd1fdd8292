// Helpers shared by the test executables live in this folder.
