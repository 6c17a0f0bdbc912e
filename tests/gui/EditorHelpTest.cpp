#include "EditorFixture.h"

#include "BinaryData.h"

#include <cstdlib>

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

TEST_F(EditorFixture, HelpWithoutAViewerShowsTheError)
{
    if (juce::File("/etc/alternatives/x-www-browser").exists())
        GTEST_SKIP() << "this machine has a default browser, which can open the manual";

    const ScopedDirectory emptyDir;
    ASSERT_TRUE(emptyDir.getFile().isDirectory());
    const ScopedPath path(emptyDir.getFile().getFullPathName());

    auto& ed = openEditor();
    const auto copiesBefore = manualCopiesInTemp().size();
    clickAt(child<HelpButton>("help").getBounds().getCentre());

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (alert = findAlert()) != nullptr; }, 5000));
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE(alert->isShowing());
    dismiss(alert);

    // The copy nothing can open is not left behind.
    EXPECT_TRUE(ed.getManualCopies().isEmpty());
    EXPECT_EQ(manualCopiesInTemp().size(), copiesBefore);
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
