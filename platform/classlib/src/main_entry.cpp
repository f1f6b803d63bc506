// The main of a class-library program: the program itself only defines its one global
// application object.
#include "ce/afxapp.h"

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
