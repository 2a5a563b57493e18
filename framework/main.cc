// The program entry of zelva.
int zvmain(int argc, char *argv[]);

int main(int argc, char *argv[]) { return zvmain(argc, argv); }
