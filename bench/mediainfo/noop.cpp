// Does nothing, linked as clipinfo is: the time of starting one process, the floor of any
// tool started once per file.
int main() {
    return 0;
}
