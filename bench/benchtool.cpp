// The benchmark's helper: makes the workloads and measures one run of a
// program. bench/run drives it.
//
//   benchtool files DIR BASE COUNT MINSIZE MAXSIZE SEED [listonly]
//       Makes DIR/BASE/ with COUNT entry files of MINSIZE to MAXSIZE bytes,
//       its list file, DIR/BASE.names (one flat name a line, for tar -T) and
//       the archive DIR/BASE.meg holding the same files. With listonly,
//       DIR/BASE/ holds the list file alone.
//   benchtool table DIR BASE COUNT SEED [short]
//       Makes the same string table of COUNT entries three ways: DIR/BASE.txt
//       (text form), DIR/BASE.dat (binary form) and DIR/BASE.po (a gettext
//       catalogue, key as msgid and value as msgstr). With short, the keys
//       and values are a few characters each and there is no DIR/BASE.po.
//   benchtool run DIR INPUT PROGRAM [ARG...]
//       Runs PROGRAM in DIR with stdin from the file INPUT and stdout thrown
//       away, and prints its wall time in seconds, its peak resident memory
//       in KiB and the processor time it took (user and system) in seconds.
//       Fails when the program fails.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// xorshift64*: fast, and the same workload on every machine for one seed.
struct randoms {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

bool fail(const std::string &what)
{
    std::fprintf(stderr, "benchtool: %s\n", what.c_str());
    return false;
}

FILE *create(const std::string &path)
{
    FILE *stream = std::fopen(path.c_str(), "wb");
    if (!stream)
        fail("cannot create " + path);
    return stream;
}

bool finish(FILE *stream, const std::string &path)
{
    bool ok = std::ferror(stream) == 0;
    if (std::fclose(stream) != 0 || !ok)
        return fail("cannot write " + path);
    return true;
}

void putlong(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFFu);
}

std::uint64_t number(const char *text) { return std::strtoull(text, nullptr, 10); }

bool makefiles(const std::string &dir, const std::string &base, std::uint32_t count, std::uint64_t minsize,
               std::uint64_t maxsize, std::uint64_t seed, bool listonly)
{
    randoms random{seed | 1};
    std::vector<std::string> names;
    std::vector<std::uint32_t> tags;
    std::vector<std::uint64_t> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        names.push_back("data%set" + std::to_string(i / 1000) + "%file" + std::to_string(i) + ".bin");
        tags.push_back(static_cast<std::uint32_t>(random.next()));
        sizes.push_back(minsize + random.below(maxsize - minsize + 1));
    }

    std::string entrydir = dir + "/" + base;
    if (mkdir(entrydir.c_str(), 0777) != 0)
        return fail("cannot make " + entrydir);
    std::string listpath = entrydir + "/!!!LIST!!!.TXT";
    std::string namespath = dir + "/" + base + ".names";
    std::string archivepath = dir + "/" + base + ".meg";
    FILE *list = create(listpath);
    FILE *namelist = list ? create(namespath) : nullptr;
    FILE *archive = namelist ? create(archivepath) : nullptr;
    if (!archive)
        return false;

    // Header, name table and record table, laid out as the packer does.
    std::string tables;
    putlong(tables, count);
    putlong(tables, count);
    std::uint64_t start = 8 + 20ULL * count;
    for (const std::string &name : names) {
        tables += static_cast<char>(name.size() & 0xFF);
        tables += static_cast<char>(name.size() >> 8);
        for (char c : name)
            tables += c == '%' ? '\\' : c;
        start += 2 + name.size();
    }
    std::fprintf(list, "%u\r\n", count);
    for (std::uint32_t i = 0; i < count; ++i) {
        putlong(tables, tags[i]);
        putlong(tables, i);
        putlong(tables, static_cast<std::uint32_t>(sizes[i]));
        putlong(tables, static_cast<std::uint32_t>(start));
        putlong(tables, i);
        start += sizes[i];
        std::fprintf(list, "%u %s\r\n", tags[i], names[i].c_str());
        std::fprintf(namelist, "%s\n", names[i].c_str());
    }
    std::fwrite(tables.data(), 1, tables.size(), archive);

    // Bodies of random bytes, each written to its file and to the archive.
    std::vector<std::uint64_t> block(64 * 1024 / 8);
    bool ok = true;
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        std::string path = entrydir + "/" + names[i];
        FILE *entry = listonly ? nullptr : create(path);
        if (!listonly && !entry)
            return false;
        for (std::uint64_t left = sizes[i]; left > 0;) {
            std::size_t part = left < block.size() * 8 ? static_cast<std::size_t>(left) : block.size() * 8;
            for (std::size_t w = 0; w < (part + 7) / 8; ++w)
                block[w] = random.next();
            if (entry)
                std::fwrite(block.data(), 1, part, entry);
            std::fwrite(block.data(), 1, part, archive);
            left -= part;
        }
        ok = !entry || finish(entry, path);
    }
    ok = finish(list, listpath) && ok;
    ok = finish(namelist, namespath) && ok;
    return finish(archive, archivepath) && ok;
}

std::string word(randoms &random, std::size_t length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += letters[random.below(sizeof letters - 1)];
    return text;
}

bool maketable(const std::string &dir, const std::string &base, std::uint32_t count, std::uint64_t seed, bool brief)
{
    randoms random{seed | 1};
    std::string txtpath = dir + "/" + base + ".txt";
    std::string datpath = dir + "/" + base + ".dat";
    std::string popath = dir + "/" + base + ".po";
    FILE *txt = create(txtpath);
    FILE *dat = txt ? create(datpath) : nullptr;
    FILE *po = dat && !brief ? create(popath) : nullptr;
    if (!dat || (!brief && !po))
        return false;

    std::fprintf(txt, "%u\r\n", count);
    if (po)
        std::fprintf(po, "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n");
    std::string records, values, keys;
    putlong(records, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Keys of about 20 bytes, unique by their number; values of about 60
        // characters, words with blanks between them. Short entries: a key of
        // the letter k and the number, a value of one to eight letters.
        std::string key, value;
        if (brief) {
            key = "k" + std::to_string(i);
            value = word(random, 1 + random.below(8));
        } else {
            key = "key" + std::to_string(i) + "_" + word(random, 10 + random.below(5));
            value = word(random, 3 + random.below(8));
            while (value.size() < 50 + random.below(20))
                value += " " + word(random, 2 + random.below(9));
        }
        std::uint32_t tag = static_cast<std::uint32_t>(random.next());
        std::fprintf(txt, "%u %s %s\r\n", tag, key.c_str(), value.c_str());
        if (po)
            std::fprintf(po, "msgid \"%s\"\nmsgstr \"%s\"\n\n", key.c_str(), value.c_str());
        putlong(records, tag);
        putlong(records, static_cast<std::uint32_t>(value.size()));
        putlong(records, static_cast<std::uint32_t>(key.size()));
        for (char c : value) {
            values += c;
            values += '\0';
        }
        keys += key;
    }
    std::fwrite(records.data(), 1, records.size(), dat);
    std::fwrite(values.data(), 1, values.size(), dat);
    std::fwrite(keys.data(), 1, keys.size(), dat);
    bool ok = finish(txt, txtpath);
    ok = finish(dat, datpath) && ok;
    return (!po || finish(po, popath)) && ok;
}

double now()
{
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) / 1e9;
}

bool runonce(const char *dir, const char *input, char **argv)
{
    double began = now();
    pid_t child = fork();
    if (child < 0)
        return fail("cannot fork");
    if (child == 0) {
        int in = open(input, O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || chdir(dir) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
            _exit(126);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage;
    if (wait4(child, &status, 0, &usage) != child)
        return fail("cannot wait");
    double wall = now() - began;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(std::string(argv[0]) + " failed in " + dir);
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %ld %.6f\n", wall, usage.ru_maxrss, cpu);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    bool ok;
    std::string option = argc > 0 ? argv[argc - 1] : "";
    if (command == "files" && (argc == 8 || (argc == 9 && option == "listonly")))
        ok = makefiles(argv[2], argv[3], static_cast<std::uint32_t>(number(argv[4])), number(argv[5]),
                       number(argv[6]), number(argv[7]), argc == 9);
    else if (command == "table" && (argc == 6 || (argc == 7 && option == "short")))
        ok = maketable(argv[2], argv[3], static_cast<std::uint32_t>(number(argv[4])), number(argv[5]), argc == 7);
    else if (command == "run" && argc >= 5)
        ok = runonce(argv[2], argv[3], argv + 4);
    else
        ok = fail("usage: see the top of bench/benchtool.cpp");
    return ok ? 0 : 1;
}
