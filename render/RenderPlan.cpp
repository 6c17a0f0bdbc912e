/*
 * Turns the render settings into a list of RenderTargets: it gathers inputs from named files,
 * standard input and scanned folders, settles the output format from --format or the output's
 * extension, and lays out each output and stem path. Folder scans skip hidden names, files that
 * WrittenFiles lists for that folder, and subfolders this render writes to, so a rerun does not
 * take earlier outputs for inputs; the totals become skippedNote. Every path goes through resolve,
 * which makes it absolute and follows links only as far as the path exists, so two spellings of
 * one file compare equal as strings. Once targets are built, the constructor drops scanned inputs
 * that another target writes, checks picture and state names, and then checkCollisions refuses any
 * path written twice, any output landing on an input, and any existing non-audio file at an audio
 * path.
 */
#include "RenderPlan.h"

#include "OutputFile.h"
#include "SavedState.h"
#include "WrittenFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sndfile.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One input as the scan or the arguments gave it; the constructor builds one target per
// FoundInput, in order, so indices into both lists match until scanned inputs are dropped.
struct FoundInput
{
    std::string path;   // as the user would name it
    // Mirrors the scanned layout in the output folder: scanning "in" and finding in/live/a.wav
    // gives "live/", so the output becomes out/live/a.wav.
    std::string folder; // subfolder below the folder it was found in, "" or ending in '/'
    // Only scanned inputs may be dropped later as another target's output; named inputs stay and
    // are caught in checkCollisions instead.
    bool scanned = false; // found in a folder, not named by the user
};

bool endsWithSlash(const std::string& s)
{
    return !s.empty() && s.back() == '/';
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the text after the last dot of the final component. It is empty when there is no dot, when
// the dot sits in a folder name, or when the name starts with it: "dir.v2/take" and ".hidden" give
// "", while "a.tar.gz" gives "gz".
std::string extensionOf(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return {};
    return name.substr(dot + 1);
}

// "in/song.flac" gives "song". A name whose extension is empty, such as ".hidden", is returned
// whole.
std::string stemOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto ext = extensionOf(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

// With an empty name it gives the folder with a trailing slash, so join("in", "") is "in/".
std::string join(const std::string& folder, const std::string& name)
{
    return endsWithSlash(folder) ? folder + name : folder + "/" + name;
}

/** Folders a scan skips, as absolute paths: where this render writes, so that a rerun does
    not take last run's outputs for inputs. */
using Excluded = std::vector<std::string>;

// Excluded entries come from resolve, which returns realpath's form for paths that exist, so both
// sides compare in the same canonical spelling. A path realpath cannot resolve is never excluded.
bool isExcluded(const std::string& path, const Excluded& excluded)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr &&
           std::find(excluded.begin(), excluded.end(), std::string(real)) != excluded.end();
}

/** Files a scan passed over because an earlier render wrote them, by folder. */
using Skipped = std::vector<std::pair<std::string, size_t>>;

// folder stays the argument the user gave and below grows by one subfolder per level. Found paths
// therefore keep the user's prefix, and FoundInput.folder holds only the part below it.
void collectFolder(const std::string& folder, const std::string& below, bool recursive,
                   const Excluded& excluded, std::vector<FoundInput>& found, Skipped& skipped)
{
    const std::string dirPath = join(folder, below);
    DIR* dir = opendir(dirPath.c_str());
    // An unreadable folder stops the whole plan with the system's reason rather than being
    // skipped.
    if (dir == nullptr)
        throw std::runtime_error(dirPath + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') // hidden files, our own temporaries among them
            names.emplace_back(entry->d_name);
    closedir(dir);
    // Directory order is whatever readdir yields; sorting fixes the input order and the order of
    // the skipped notes from run to run.
    std::sort(names.begin(), names.end());
    const auto written = WrittenFiles::readFolder(dirPath);
    size_t numSkipped = 0;

    for (const auto& name : names)
    {
        const std::string path = join(dirPath, name);
        struct stat st;
        // stat follows links, so a link to a folder is scanned as a folder, while a broken link or
        // a vanished entry is passed over silently.
        if (stat(path.c_str(), &st) != 0)
            continue;
        // Without recursion a subfolder fails the S_ISREG test below as well, so it is ignored.
        if (S_ISDIR(st.st_mode) && recursive)
        {
            // isExcluded is consulted only for subfolders met here, so a folder named as an
            // argument is scanned even if it is the output folder.
            if (!isExcluded(path, excluded))
                collectFolder(folder, below + name + "/", recursive, excluded, found, skipped);
        }
        else if (S_ISREG(st.st_mode) && OutputFormat::isReadableExtension(extensionOf(name)))
        {
            if (written.count(name) != 0)
                ++numSkipped;
            else
                found.push_back({path, below, true});
        }
    }
    // The folder is recorded with a trailing slash for the note, together with how many of its
    // files were passed over.
    if (numSkipped > 0)
        skipped.emplace_back(endsWithSlash(dirPath) ? dirPath : dirPath + "/", numSkipped);
}

// Inputs come in argument order, and each folder's files come sorted where that folder appears.
std::vector<FoundInput> findInputs(const RenderSettings& settings, const Excluded& excluded,
                                   Skipped& skipped)
{
    std::vector<FoundInput> found;
    bool standardInput = false;
    for (const auto& arg : settings.inputs)
    {
        if (RenderPlan::isStandardInput(arg))
        {
            // Every alias of standard input counts, so "-" followed by "/dev/stdin" is refused
            // too.
            if (standardInput)
                throw std::invalid_argument("stdin can be read only once");
            standardInput = true;
            found.push_back({SoundFileReader::kStandardInput, ""});
            continue;
        }
        struct stat st;
        if (stat(arg.c_str(), &st) != 0)
            throw std::runtime_error(arg + ": " + whyNotReadable(arg));
        if (S_ISDIR(st.st_mode))
        {
            // These sizes isolate what this one argument added, which separates a folder holding
            // only earlier outputs from one with no audio at all.
            const auto before = found.size();
            const auto skippedBefore = skipped.size();
            collectFolder(arg, "", settings.recursive, excluded, found, skipped);
            size_t numSkipped = 0;
            for (size_t i = skippedBefore; i < skipped.size(); ++i)
                numSkipped += skipped[i].second;
            // For example, a folder whose 4 audio files were all written earlier fails with "no
            // audio files in this folder but 4 that an earlier render wrote".
            if (found.size() == before && numSkipped > 0)
                throw std::runtime_error(arg + ": no audio files in this folder but " +
                                         std::to_string(numSkipped) +
                                         " that an earlier render wrote (name a file to "
                                         "render it again)");
            if (found.size() == before)
                throw std::runtime_error(arg + ": no audio files in this folder" +
                                         (settings.recursive ? "" : " (-r includes subfolders)"));
        }
        else if (S_ISREG(st.st_mode))
            found.push_back({arg, ""});
        else
            throw std::runtime_error(arg + ": " + whyNotReadable(arg));
    }
    return found;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

/** What an existing regular file holds, as a phrase ("an audio file"); empty when it is none
    of the kinds we write. */
std::string kindOf(const std::string& path)
{
    // The kinds are tried in order: the 8-byte PNG signature, then a saved state, then any file
    // sndfile can open. The first match wins.
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof(head));
    if (in.gcount() == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "a PNG picture";
    struct stat st;
    // The file is loaded whole to test it as a state, so only files under 64 << 20 = 67108864
    // bytes are tried.
    if (stat(path.c_str(), &st) == 0 && st.st_size < (64 << 20))
    {
        juce::MemoryBlock bytes;
        if (juce::File(path).loadFileAsData(bytes) &&
            SavedState::readLoadable(bytes.getData(), bytes.getSize()).isValid())
            return "a saved state";
    }
    SF_INFO info{};
    if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info))
    {
        sf_close(f);
        return "an audio file";
    }
    return {};
}

/** A picture or a state goes only to a name with its own extension, and replaces only a file
    of its own kind: an option taken for a flag would otherwise swallow the next argument,
    often an input. Devices and FIFOs are the user's to choose. */
void checkOwnKind(const std::string& option, const std::string& given, const std::string& extension,
                  const std::string& kind, const std::string& noun)
{
    // Cases traced: an absent "x.png" passes; an existing audio "song.wav" given to --spectrum
    // fails and suggests the flag form; an existing text "notes.png" has the right extension but
    // the wrong kind, so it is left alone with a runtime_error; an absent "pic" fails for lacking
    // ".png".
    struct stat st;
    const bool exists = stat(given.c_str(), &st) == 0;
    // Folders, devices and FIFOs are left for later steps, without any kind check here.
    if (exists && !S_ISREG(st.st_mode))
        return;
    const std::string found = exists ? kindOf(given) : "";
    const std::string ext = lower(extensionOf(given));
    if (ext == extension && (!exists || found == kind))
        return;
    if (!found.empty() && found != kind)
        throw std::invalid_argument(given + " is " + found + ", not " + noun + "; did you mean " +
                                 option + " OUT." + extension + " " + given + "?");
    if (exists && ext == extension)
        throw std::runtime_error(given + " exists and is not " + noun +
                                 "; it is left alone (remove it or choose another name)");
    throw std::invalid_argument(option + " takes a name ending in ." + extension + ", got " + given);
}

// Drops the last component without looking at the disk: "/a/b" plus ".." gives "/a", "/a" plus
// ".." gives "/", and "/" plus "x" gives "/x".
std::string lexicallyAppend(std::string base, const std::string& component)
{
    if (component == "..")
    {
        const auto slash = base.find_last_of('/');
        return slash == 0 || slash == std::string::npos ? "/" : base.substr(0, slash);
    }
    return base == "/" ? "/" + component : base + "/" + component;
}
} // namespace

// Compares text only; these are the spellings treated as standard input.
bool RenderPlan::isStandardInput(const std::string& path)
{
    return path == SoundFileReader::kStandardInput || path == "/dev/stdin" ||
           path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

bool RenderPlan::isStandardOutput(const std::string& path)
{
    return path == OutputFile::kStandardOutput || path == "/dev/stdout" ||
           path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

bool RenderPlan::isStandardStream(const std::string& path)
{
    return isStandardInput(path) || isStandardOutput(path);
}

// Walks the components one by one. While the prefix exists, each step is replaced by realpath's
// answer, so links and ".." are settled on disk. After the first missing component the rest is
// appended lexically. With cwd /home/u and a missing folder out, "out/../x.wav" goes to
// /home/u/out, then /home/u, then /home/u/x.wav.
std::string RenderPlan::resolve(const std::string& path)
{
    std::string absolute = path;
    if (path.empty() || path[0] != '/')
    {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            throw std::runtime_error(std::string("cannot read the working folder: ") +
                                     std::strerror(errno));
        absolute = std::string(cwd) + "/" + path;
    }

    std::string result = "/";
    bool exists = true;
    size_t start = 0;
    // The <= lets the text after the last slash be handled as a component. A trailing slash yields
    // an empty component, which is skipped.
    while (start <= absolute.size())
    {
        auto end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string component = absolute.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        const std::string next = lexicallyAppend(result, component);
        struct stat st;
        // lstat rather than stat, so a link that exists but points nowhere reaches realpath, and
        // its failure is reported as a broken symbolic link.
        if (exists && component != ".." && lstat(next.c_str(), &st) == 0)
        {
            char real[PATH_MAX];
            if (realpath(next.c_str(), real) == nullptr)
                throw std::runtime_error(path + ": " + std::strerror(errno) +
                                         (S_ISLNK(st.st_mode) ? " (a broken symbolic link)" : ""));
            result = real;
        }
        else
        {
            // Past the part that exists nothing can be a link, so ".." is plain text.
            exists = exists && component == "..";
            result = next;
        }
    }
    return result;
}

RenderPlan::RenderPlan(const RenderSettings& settings)
{
    const bool toStdout = isStandardOutput(settings.output);
    // The output is a folder when -o is absent (then "out"), ends in '/', or names an existing
    // directory; anything else names a single file.
    const bool toFolder = !toStdout && (settings.output.empty() || endsWithSlash(settings.output) ||
                                        isDirectory(settings.output));
    if (toStdout && settings.stems && settings.stemsDir.empty())
        throw std::invalid_argument("-o - leaves no folder for the stems: give --stems-dir DIR");

    Excluded excluded;
    const auto folderOf = [](const std::string& file) {
        const auto slash = file.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
    };
    // These are the folders this render writes into, gathered before scanning so their files are
    // not read back as inputs.
    if (toFolder)
        excluded.push_back(resolve(settings.output.empty() ? "out" : settings.output));
    if (settings.stems && !settings.stemsDir.empty())
        excluded.push_back(resolve(settings.stemsDir));
    for (const auto* picture : {&settings.spectrumPath, &settings.spectrogramPath})
        if (!picture->empty())
            excluded.push_back(resolve(folderOf(*picture)));
    Skipped skipped;
    const auto inputs = findInputs(settings, excluded, skipped);
    // The note names at most three folders. For example, 12 files in 5 folders read "skipped 12
    // files ..., in a/, b/, c/ and 2 more folders".
    if (!skipped.empty())
    {
        size_t total = 0;
        std::string folders;
        for (size_t i = 0; i < skipped.size(); ++i)
        {
            total += skipped[i].second;
            if (i < 3)
                folders += (i == 0 ? "" : ", ") + skipped[i].first;
        }
        if (skipped.size() > 3)
            folders += " and " + std::to_string(skipped.size() - 3) + " more folders";
        skippedNote = "skipped " + std::to_string(total) +
                      (total == 1 ? " file that an earlier render wrote, in "
                                  : " files that an earlier render wrote, in ") +
                      folders + " (name a file to render it again)";
    }
    if (toStdout && inputs.size() != 1)
        throw std::runtime_error("-o - takes one input, but there are " +
                                 std::to_string(inputs.size()));
    // A named output file takes exactly one input; standard output was refused above with its own
    // message.
    if (!toFolder && inputs.size() != 1)
        throw std::runtime_error("-o " + settings.output + " names one file, but there are " +
                                 std::to_string(inputs.size()) +
                                 " inputs: give a folder, ending in '/'");

    // "--format .flac" is "--format flac".
    const std::string wanted = !settings.format.empty() && settings.format[0] == '.'
                                   ? settings.format.substr(1)
                                   : settings.format;
    // Into a folder or to standard output, the format is --format's, else wav.
    std::string extension = wanted.empty() ? "wav" : wanted;
    if (!toFolder && !toStdout)
    {
        // For a single file, the extension of -o chooses the format. --format may only repeat it,
        // compared without regard to case.
        extension = extensionOf(settings.output);
        struct stat st;
        const bool special = stat(settings.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        // Only an existing non-regular file may lack an extension, since its name cannot carry the
        // format.
        if (extension.empty() && special) // /dev/null, a pipe: the format is ours to choose
            extension = wanted.empty() ? "wav" : wanted;
        if (extension.empty())
            throw std::runtime_error("-o " + settings.output +
                                     " has no extension: name a file such as " +
                                     settings.output + ".wav, or a folder ending in '/'");
        if (!wanted.empty() && juce::String(wanted).compareIgnoreCase(juce::String(extension)) != 0)
            throw std::runtime_error("--format " + settings.format + " differs from -o " +
                                     settings.output + "; the extension sets the format");
    }
    const auto format =
        OutputFormat::forExtension(extension, settings.bits, settings.quality, settings.bitrateMode);
    const std::string outFolder = settings.output.empty() ? "out" : settings.output;
    if (!toStdout)
        outputFolder = toFolder ? resolve(outFolder) : folderOf(resolve(settings.output));

    for (const auto& in : inputs)
    {
        RenderTarget t;
        t.input = in.path;
        t.format = format;
        // Named after the input; stdin has no name of its own.
        const std::string name =
            in.path == SoundFileReader::kStandardInput ? "stdin" : stemOf(in.path);
        // With -o out/ and an input found as in/live/a.flac in folder "live/", a wav render goes
        // to the resolved out/live/a.wav.
        t.output = toStdout ? std::string(OutputFile::kStandardOutput)
                            : resolve(toFolder ? join(outFolder, in.folder + name + "." +
                                                                     format.extension)
                                               : settings.output);
        if (settings.stems)
        {
            // Beside the output unless a folder is given; there, mirrored as the outputs are.
            const std::string folder = settings.stemsDir.empty()
                                           ? folderOf(t.output)
                                           : join(settings.stemsDir, in.folder);
            // Stems take the output's stem name, or the input's when writing to standard output,
            // so the stems of out/live/a.wav are a-<part>.wav in their folder.
            const std::string stemName = toStdout ? name : stemOf(t.output);
            for (const Part part : kParts)
                t.stems[part] = resolve(join(folder, stemName + "-" +
                                                         std::string(nameOf(part)) + "." +
                                                         format.extension));
        }
        targets.push_back(t);
    }

    // A file found in a folder that this render writes anyway (a stem of the last run, kept
    // beside its inputs) is an output, not an input. Files the user named stay, and collide.
    std::vector<std::pair<std::string, size_t>> written; // path, the target writing it
    // Lists every path each target writes, with the index of the writer, so a target's own paths
    // can be told apart from the others'.
    for (size_t i = 0; i < targets.size(); ++i)
    {
        written.emplace_back(targets[i].output, i);
        for (const auto& stem : targets[i].stems)
            if (!stem.empty())
                written.emplace_back(stem, i);
    }
    std::vector<RenderTarget> kept;
    for (size_t i = 0; i < targets.size(); ++i)
    {
        // Only scanned inputs are resolved and compared; a named input gets an empty string, which
        // no listed output or stem equals.
        const auto input = inputs[i].scanned ? resolve(targets[i].input) : std::string();
        const bool anotherWrites =
            std::any_of(written.begin(), written.end(),
                        [&](const auto& w) { return w.second != i && w.first == input; });
        // For example, a scan that finds song.wav together with a stem file its own target will
        // write keeps song.wav and drops the stem file.
        if (!inputs[i].scanned || !anotherWrites)
            kept.push_back(targets[i]);
    }
    targets = std::move(kept);

    // Runs on the raw names, before resolve, because the suggestions it throws quote what the user
    // typed.
    checkPicturesAndState(settings);
    if (!settings.spectrumPath.empty())
        spectrumPath = resolve(settings.spectrumPath);
    if (!settings.spectrogramPath.empty())
        spectrogramPath = resolve(settings.spectrogramPath);
    // Counted after scanned outputs are dropped, so a folder holding one input plus its old stems
    // may still take pictures.
    if (targets.size() > 1 && !(spectrumPath.empty() && spectrogramPath.empty()))
        throw std::invalid_argument("--spectrum and --spectrogram take a single input");
    if (!settings.saveStatePath.empty())
        saveStatePath = resolve(settings.saveStatePath);
    // Runs last because it needs every target, picture and state path resolved.
    checkCollisions();
}

void RenderPlan::checkPicturesAndState(const RenderSettings& settings)
{
    if (!settings.spectrumPath.empty())
        checkOwnKind("--spectrum", settings.spectrumPath, "png", "a PNG picture", "a PNG");
    if (!settings.spectrogramPath.empty())
        checkOwnKind("--spectrogram", settings.spectrogramPath, "png", "a PNG picture", "a PNG");
    if (!settings.saveStatePath.empty())
        checkOwnKind("--save-state", settings.saveStatePath, kStateExtension, "a saved state",
                     "a saved state");
}

void RenderPlan::checkCollisions() const
{
    struct Written
    {
        std::string path;
        std::string what;
    };
    std::vector<Written> written;
    for (const auto& t : targets)
    {
        written.push_back({t.output, "the output of " + t.input});
        for (const Part part : kParts)
            if (!t.stems[part].empty())
                written.push_back({t.stems[part], "the " + std::string(nameOf(part)) +
                                                      " stem of " + t.input});
    }
    if (!spectrumPath.empty())
        written.push_back({spectrumPath, "the spectrum picture"});
    if (!spectrogramPath.empty())
        written.push_back({spectrogramPath, "the spectrogram"});
    if (!saveStatePath.empty())
        written.push_back({saveStatePath, "the saved state"});

    // Compares every pair of resolved strings. Because resolve canonicalises existing prefixes,
    // two spellings of one file collide here too.
    for (size_t i = 0; i < written.size(); ++i)
        for (size_t j = i + 1; j < written.size(); ++j)
            if (written[i].path == written[j].path)
                throw std::runtime_error(written[i].path + " would be written twice: as " +
                                         written[i].what + " and as " + written[j].what);

    for (const auto& t : targets)
    {
        // Standard input has no file to overwrite.
        if (t.input == SoundFileReader::kStandardInput)
            continue;
        const std::string input = resolve(t.input);
        struct stat in;
        const bool statted = stat(input.c_str(), &in) == 0;
        for (const auto& w : written)
        {
            struct stat out;
            // The device and inode test catches a hard link to the input that the path strings
            // miss.
            const bool sameFile = statted && stat(w.path.c_str(), &out) == 0 &&
                                  out.st_dev == in.st_dev && out.st_ino == in.st_ino;
            if (w.path == input || sameFile)
                throw std::runtime_error(w.what + " would overwrite the input " + t.input);
        }
    }

    for (const auto& w : written)
        OutputFile::checkDestination(w.path);

    // An audio output replaces only audio: a text file that happens to end in .wav stays.
    for (const auto& t : targets)
        for (const auto* path : {&t.output, &t.stems[Part::sines], &t.stems[Part::transients],
                                 &t.stems[Part::noise]})
        {
            struct stat st;
            if (path->empty() || stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                st.st_size == 0)
                continue;
            SF_INFO info{};
            SNDFILE* f = sf_open(path->c_str(), SFM_READ, &info);
            if (f != nullptr)
                sf_close(f);
            else if (access(path->c_str(), R_OK) == 0)
                throw std::runtime_error(*path + " exists and is not an audio file; it is left "
                                                 "alone (remove it or choose another name)");
        }
}
