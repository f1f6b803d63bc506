// The main of a GPS or factory tool built on the class library: as main_entry.cpp, with the
// tool's own way of being started in its --help.
#include "ce/afxapp.h"

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv, AfxStartedBy::Tool);
}
