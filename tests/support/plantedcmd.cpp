// Stands for a cmd.exe left in a tool's working directory: whatever starts
// it, it leaves the file "planted-cmd-ran" there with its arguments, one a
// line, and does nothing else.
#include <cstdio>

int main(int argc, char **argv)
{
    std::FILE *mark = std::fopen("planted-cmd-ran", "wb");
    if (!mark)
        return 1;
    for (int i = 0; i < argc; ++i)
        std::fprintf(mark, "%s\n", argv[i]);
    std::fclose(mark);
    return 0;
}
