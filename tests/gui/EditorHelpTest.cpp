#include "EditorFixture.h"

#include "BinaryData.h"
#include "TransportBar.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
/** Sets PATH for the scope of a test: what the help button finds as a PDF viewer. */
class ScopedPath
{
public:
    explicit ScopedPath(const juce::String& path)
        : saved(juce::SystemStats::getEnvironmentVariable("PATH", {}))
    {
        setenv("PATH", path.toRawUTF8(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved.toRawUTF8(), 1); }

private:
    juce::String saved;
};

/** A new empty directory, removed with its contents at the end of the scope. */
class ScopedDirectory
{
public:
    ScopedDirectory() : dir(juce::File::createTempFile("")) { dir.createDirectory(); }
    ~ScopedDirectory() { dir.deleteRecursively(); }
    const juce::File& getFile() const { return dir; }

private:
    juce::File dir;
};

juce::AlertWindow* findAlert()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert =
                dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return alert;
    return nullptr;
}

void dismiss(juce::AlertWindow* alert)
{
    alert->exitModalState(0);
    pump(100);
}
} // namespace

namespace
{
juce::Array<juce::File> manualCopiesInTemp()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .findChildFiles(juce::File::findFiles, false, "*embedded_pdf.pdf");
}
} // namespace

// Nothing can show a PDF: the manual is saved where it stays, the box says where and offers
// its folder; no temporary copy is left behind.
TEST_F(EditorFixture, HelpWithoutAViewerSaysWhereTheManualIs)
{
    if (juce::File("/etc/alternatives/x-www-browser").exists())
        GTEST_SKIP() << "this machine has a default browser, which can open the manual";

    const ScopedDirectory emptyDir;
    ASSERT_TRUE(emptyDir.getFile().isDirectory());
    const ScopedPath path(emptyDir.getFile().getFullPathName());
    const auto manualFile = XQZEVAudioProcessorEditor::getManualFile();
    manualFile.deleteFile();

    auto& ed = openEditor();
    const auto copiesBefore = manualCopiesInTemp().size();
    clickAt(child<HelpButton>("help").getBounds().getCentre());

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (alert = findAlert()) != nullptr; }, 5000));
    EXPECT_EQ(alert->getName(), "Manual");
    juce::StringArray buttons;
    for (auto* c : alert->getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(c))
            buttons.add(b->getButtonText());
    EXPECT_EQ(buttons, juce::StringArray("Open its folder", "Close"));
    EXPECT_TRUE(alert->isShowing());
    dismiss(alert);

    juce::MemoryBlock saved;
    ASSERT_TRUE(manualFile.loadFileAsData(saved));
    EXPECT_EQ(saved, juce::MemoryBlock(BinaryData::XQ_manual_pdf,
                                       (size_t)BinaryData::XQ_manual_pdfSize));
    EXPECT_TRUE(ed.getManualCopies().isEmpty());
    EXPECT_EQ(manualCopiesInTemp().size(), copiesBefore);
    manualFile.getParentDirectory().deleteRecursively();
}

TEST_F(EditorFixture, HelpHandsATemporaryCopyOfTheManualToTheViewer)
{
    // A stand-in for the desktop's opener that records what it was given.
    const ScopedDirectory binDir;
    ASSERT_TRUE(binDir.getFile().isDirectory());
    const auto record = binDir.getFile().getChildFile("opened.txt");
    const auto opener = binDir.getFile().getChildFile("xdg-open");
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " +
                                           record.getFullPathName().quoted('\'') + "\n",
                                       false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    const ScopedPath path(binDir.getFile().getFullPathName() + ":/usr/bin:/bin");

    auto& ed = openEditor();
    const auto help = child<HelpButton>("help").getBounds().getCentre();
    clickAt(help);
    clickAt(help);

    juce::StringArray opened;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            opened = juce::StringArray::fromLines(record.loadFileAsString().trim());
            opened.removeEmptyStrings();
            return opened.size() == 2;
        },
        10000));
    EXPECT_EQ(findAlert(), nullptr);

    // Two clicks, two copies, each the whole manual.
    EXPECT_NE(opened[0], opened[1]);
    juce::MemoryBlock manual(BinaryData::XQ_manual_pdf, (size_t)BinaryData::XQ_manual_pdfSize);
    for (const auto& name : opened)
    {
        SCOPED_TRACE(name);
        const juce::File copy(name);
        EXPECT_TRUE(name.endsWith("embedded_pdf.pdf"));
        juce::MemoryBlock content;
        ASSERT_TRUE(copy.loadFileAsData(content));
        EXPECT_EQ(content, manual);
    }
    EXPECT_EQ(ed.getManualCopies().size(), 2);

    // Closing the editor removes what it wrote.
    closeEditor();
    for (const auto& name : opened)
        EXPECT_FALSE(juce::File(name).exists()) << name;
}

namespace
{
/** Runs a program (by full path) and returns what it printed. */
juce::String outputOf(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut))
        return {};
    return process.readAllProcessOutput();
}

/** The first visible X window of process pid whose name matches the regular expression, or 0;
    waits up to timeoutMs for it. */
juce::int64 findWindow(pid_t pid, const juce::String& name, int timeoutMs)
{
    juce::int64 id = 0;
    pumpUntil(
        [&]
        {
            id = outputOf(juce::StringArray{xdotool, "search", "--all", "--onlyvisible", "--pid",
                                            juce::String(pid), "--name", name})
                     .trim()
                     .upToFirstOccurrenceOf("\n", false, false)
                     .getLargeIntValue();
            return id != 0;
        },
        timeoutMs);
    return id;
}

/** A program started with some environment variables replaced, stopped at the end of the scope. */
class ScopedProcess
{
public:
    ScopedProcess(const char* program, const std::map<std::string, std::string>& replaced)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            if (replaced.count(entry.substr(0, entry.find('='))) == 0)
                env.push_back(entry);
        }
        for (const auto& [name, value] : replaced)
            env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program), nullptr};
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0)
            pid = 0;
    }
    ~ScopedProcess()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t getPid() const { return pid; }

private:
    pid_t pid = 0;
};
} // namespace

// The standalone app in its own window, as a user starts it: with nothing on the machine that can
// open the manual, a click on the help button says where the manual was saved.
TEST(Standalone, HelpWithoutAViewerSaysWhereTheManualIs)
{
    if (juce::File("/etc/alternatives/x-www-browser").exists())
        GTEST_SKIP() << "this machine has a default browser, which can open the manual";

    // Its own home for its settings, its own folder for temporary files, and no opener on PATH.
    const ScopedDirectory home;
    const ScopedDirectory temp;
    const ScopedDirectory emptyDir;
    const ScopedProcess app(XQZEV_STANDALONE,
                            {{"HOME", home.getFile().getFullPathName().toStdString()},
                             {"TMPDIR", temp.getFile().getFullPathName().toStdString()},
                             {"PATH", emptyDir.getFile().getFullPathName().toStdString()}});
    ASSERT_GT(app.getPid(), 0);

    const auto window = findWindow(app.getPid(), "^XQ_ZEV$", 20000);
    ASSERT_NE(window, 0) << "the standalone app showed no window";
    juce::StringPairArray geometry;
    for (const auto& line : juce::StringArray::fromLines(outputOf(
             juce::StringArray{xdotool, "getwindowgeometry", "--shell", juce::String(window)})))
        geometry.set(line.upToFirstOccurrenceOf("=", false, false),
                     line.fromFirstOccurrenceOf("=", false, false));
    ASSERT_GT(geometry["WIDTH"].getIntValue(), 0);
    const int right = geometry["X"].getIntValue() + geometry["WIDTH"].getIntValue() - 1;
    const int bottom = geometry["Y"].getIntValue() + geometry["HEIGHT"].getIntValue() - 1;

    // The transport strip fills the bottom of the window and the editor sits above it; the help
    // button's centre is 24, 20 from the editor's bottom right corner.
    const int editorBottom = bottom - TransportBar::height;
    shell(xdotool + " mousemove " + juce::String(right - 24) + " " + juce::String(editorBottom - 20) +
          " sleep 0.3 click 1");

    EXPECT_NE(findWindow(app.getPid(), "^Manual$", 10000), 0) << "no box about the manual";
    const auto copies =
        temp.getFile().findChildFiles(juce::File::findFiles, false, "*embedded_pdf.pdf");
    EXPECT_TRUE(copies.isEmpty()) << copies[0].getFullPathName();
    EXPECT_TRUE(temp.getFile().getChildFile("XQ_ZEV manual/XQ_manual.pdf").existsAsFile());
}
