/*
 * Builds and lays out the transport strip. addButton gives each button its word, an ID derived
 * from that word and, for toggles, click-to-toggle. Play, stop, loop, A/B, input and the position
 * bar act on the engine. The other buttons only call the owner's callbacks, when these are set.
 * refresh runs 30 times a second and after each engine action, writing the engine's state back
 * into the buttons, the bar and the time, so the toggles follow the engine. The file line is split
 * into a name that can be elided and details that are kept whole.
 */
#include "TransportBar.h"

namespace
{
const juce::Colour kBackground(0xff101014);
const juce::Colour kToggledOn(0xff5b4fd0);
const juce::Colour kText(0xffd8d8e0);
const juce::Colour kQuiet(0xff9a9aae);
} // namespace

TransportBar::TransportBar(PlaybackEngine& e) : engine(e)
{
    addButton(open, "Open", "Open an audio file (or drop one on the window)", ButtonKind::action)
        .onClick = [this]
    {
        // An unset callback makes its button do nothing.
        if (onOpen)
            onOpen();
    };
    addButton(recent, "Recent", "Files opened before", ButtonKind::action).onClick = [this]
    {
        if (onRecent)
            onRecent();
    };
    addButton(presets, "Presets", "Default and the factory presets", ButtonKind::action).onClick =
        [this]
    {
        if (onPresets)
            onPresets();
    };
    addButton(play, "Play", "Play or pause the file", ButtonKind::action).onClick = [this]
    {
        if (engine.isPlaying())
            engine.pause();
        else
        {
            // Asking to play the file answers for the source too.
            engine.setSource(PlaybackEngine::Source::file);
            engine.play();
        }
        // Refreshed at once, so the button reads Pause or Play without waiting for the timer.
        refresh();
    };
    addButton(stop, "Stop", "Stop and return to the start", ButtonKind::action).onClick = [this]
    {
        engine.stop();
        refresh();
    };
    addButton(loop, "Loop", "Play the file over and over", ButtonKind::toggle).onClick = [this]
    { engine.setLooping(loop.getToggleState()); };
    addButton(bypass, "A/B", "Bypass: hear the file as it is, in step with the processed sound",
              ButtonKind::toggle)
        .onClick = [this] { engine.setBypassed(bypass.getToggleState()); };
    addButton(input, "Input",
              "Process the audio input live instead of the file (use headphones: speakers "
              "feed back into a microphone)",
              ButtonKind::toggle)
        .onClick = [this]
    {
        const bool live = input.getToggleState();
        // hasInput is asked only when it is set; without it, live input is always allowed.
        if (live && hasInput && !hasInput())
        {
            // Turned back without notification so no second click runs, and the engine's source is
            // left as it was.
            input.setToggleState(false, juce::dontSendNotification);
            showMessage("No input device: Audio chooses one with an input to process live.",
                        MessageTone::warning);
            return;
        }
        engine.setSource(live ? PlaybackEngine::Source::input : PlaybackEngine::Source::file);
        if (live)
        {
            // Going live pauses the engine, so the next refresh shows Play.
            engine.pause();
            showMessage("Live input: use headphones, or the speakers will feed back into the "
                        "microphone.",
                        MessageTone::warning);
        }
        else
            showMessage({}, MessageTone::plain);
        refresh();
    };
    addButton(exportButton, "Export", "Render the file with these settings, with its stems",
              ButtonKind::action)
        .onClick = [this]
    {
        if (onExport)
            onExport();
    };
    addButton(audio, "Audio", "Audio device settings", ButtonKind::action).onClick = [this]
    {
        if (onAudioSettings)
            onAudioSettings();
    };
    exportButton.setComponentID("export");

    position.setComponentID("position");
    position.onSeek = [this](double fraction) { seekTo(fraction); };
    addAndMakeVisible(position);

    for (auto* label : {&time, &fileInfo, &preset})
    {
        label->setColour(juce::Label::textColourId, kText);
        label->setFont(juce::Font(14.0f));
        label->setMinimumHorizontalScale(1.0f);
        addAndMakeVisible(*label);
    }
    time.setComponentID("time");
    time.setJustificationType(juce::Justification::centredRight);
    fileInfo.setComponentID("fileInfo");
    preset.setComponentID("preset");
    preset.setJustificationType(juce::Justification::centredRight);
    preset.setColour(juce::Label::textColourId, kQuiet);
    message.setComponentID("message");
    addAndMakeVisible(message);
    // Fills the file line with its prompt and reads the engine once before the timer starts.
    showAudio(nullptr);
    refresh();
    startTimerHz(30);
}

TransportBar::~TransportBar() = default;

juce::TextButton& TransportBar::addButton(juce::TextButton& button, const juce::String& text,
                                          const juce::String& tooltip, ButtonKind kind)
{
    button.setButtonText(text);
    // For example, "A/B" becomes "ab" and "Export" becomes "export".
    button.setComponentID(text.toLowerCase().removeCharacters("/"));
    button.setTooltip(tooltip);
    button.setClickingTogglesState(kind == ButtonKind::toggle);
    button.setColour(juce::TextButton::buttonOnColourId, kToggledOn);
    addAndMakeVisible(button);
    return button;
}

void TransportBar::showAudio(const LoadedAudio* loaded)
{
    if (loaded == nullptr)
    {
        fileName = {};
        // With no file, the whole prompt is in fileDetails, which is never shortened.
        fileDetails = "No file: Open one, or drop it here";
        fileInfo.setTooltip({});
    }
    else
    {
        fileName = loaded->file.getFileName();
        // For example, a 3.5-second file at 44100 Hz with one channel reads "  0:03.5, 44100 Hz,
        // mono"; any other channel count reads stereo.
        fileDetails = "  " + formatTime(loaded->getSeconds()) + ", " +
                      juce::String(juce::roundToInt(loaded->fileRate)) + " Hz, " +
                      (loaded->getNumChannels() == 1 ? "mono" : "stereo");
        fileInfo.setTooltip(loaded->file.getFullPathName());
    }
    // fileInfoText keeps the full line for getFileInfo, while the label may show a shortened name.
    fileInfoText = fileName + fileDetails;
    layOutFileInfo();
    refresh();
}

void TransportBar::layOutFileInfo()
{
    // The length, rate and channels always show; a long name gives way in its middle.
    const auto font = fileInfo.getFont();
    // The room is the label's inner width, less the details and 2 pixels; when that is negative,
    // the name gets a width of zero.
    const float room = (float)fileInfo.getWidth() -
                       (float)fileInfo.getBorderSize().getLeftAndRight() -
                       font.getStringWidthFloat(fileDetails) - 2.0f;
    fileInfo.setText(elideInMiddle(fileName, font, std::max(0.0f, room)) + fileDetails,
                     juce::dontSendNotification);
}

void TransportBar::showPreset(const juce::String& name, bool changed)
{
    const auto text =
        name.isEmpty() ? juce::String() : "Preset: " + name + (changed ? " (changed)" : "");
    // Unchanged text returns early and skips the relayout.
    if (text == preset.getText())
        return;
    preset.setText(text, juce::dontSendNotification);
    preset.setTooltip(name.isEmpty() ? juce::String()
                                     : "The preset the knobs come from" +
                                           juce::String(changed ? ", changed since" : ""));
    // The preset label's width depends on its text, so the layout is redone.
    resized();
}

void TransportBar::showMessage(const juce::String& text, MessageTone tone, const juce::String& name)
{
    message.setMessage(text, tone, name);
}

void TransportBar::refresh()
{
    const auto audioNow = engine.getAudio();
    const bool playing = engine.isPlaying();
    play.setButtonText(playing ? "Pause" : "Play");
    // Play, Stop and Export are enabled only while audio is loaded.
    for (auto* b : {&play, &stop, &exportButton})
        b->setEnabled(audioNow != nullptr);
    // dontSendNotification keeps these updates from firing onClick and sending the state back to
    // the engine.
    loop.setToggleState(engine.isLooping(), juce::dontSendNotification);
    bypass.setToggleState(engine.isBypassed(), juce::dontSendNotification);
    input.setToggleState(engine.getSource() == PlaybackEngine::Source::input,
                         juce::dontSendNotification);
    if (audioNow == nullptr)
    {
        position.setFraction(0.0);
        time.setText({}, juce::dontSendNotification);
        return;
    }
    const auto length = audioNow->getLength();
    // Clamped to the length, so the bar stays within 0 to 1 and the time never passes the total.
    const auto heard = juce::jlimit<juce::int64>(0, length, engine.getHeardPosition());
    position.setFraction(length > 0 ? (double)heard / (double)length : 0.0);
    // Samples are divided by playbackRate, e.g. 96000 heard samples at 48000 Hz read 0:02.0.
    time.setText(formatTime((double)heard / audioNow->playbackRate) + " / " +
                     formatTime(audioNow->getSeconds()),
                 juce::dontSendNotification);
}

juce::String TransportBar::formatTime(double seconds)
{
    // Negative times show as zero.
    seconds = std::max(0.0, seconds);
    // From an hour on, the tenths are dropped: 3725.9 s gives 1:02:05.
    if (seconds >= 3600.0)
    {
        const auto whole = (int)seconds;
        return juce::String(whole / 3600) + ":" + juce::String(whole / 60 % 60).paddedLeft('0', 2) +
               ":" + juce::String(whole % 60).paddedLeft('0', 2);
    }
    // Below an hour, tenths are truncated: 75.38 s gives 753 tenths, shown as 1:15.3.
    const auto tenths = (int)(seconds * 10.0);
    return juce::String(tenths / 600) + ":" + juce::String(tenths / 10 % 60).paddedLeft('0', 2) +
           "." + juce::String(tenths % 10);
}

void TransportBar::seekTo(double fraction)
{
    if (const auto loaded = engine.getAudio())
    {
        // The fraction is truncated to a sample index; with no audio loaded, a seek is ignored.
        engine.seek((juce::int64)(fraction * (double)loaded->getLength()));
        refresh();
    }
}

void TransportBar::paint(juce::Graphics& g)
{
    g.fillAll(kBackground);
    g.setColour(juce::Colour(0xff303038));
    // A one-pixel line along the top edge sets the strip apart from what lies above it.
    g.drawHorizontalLine(0, 0.0f, (float)getWidth());
}

void TransportBar::resized()
{
    auto area = getLocalBounds().reduced(6, 6);
    auto buttons = area.removeFromTop(24);
    juce::TextButton* row[] = {&open, &recent, &presets, &play,         &stop,
                               &loop, &bypass, &input,   &exportButton, &audio};
    const int gap = 3;
    const int count = (int)std::size(row);
    // Each button as wide as its word and the margins the look and feel leaves around it, the
    // room left shared out evenly, so that no word is cut.
    float words[std::size(row)];
    float wordsWidth = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto font = getLookAndFeel().getTextButtonFont(*row[i], buttons.getHeight());
        // The margin follows the font height but is capped by the row height: at 24 pixels the cap
        // is 2 + 6 = 8.
        const float margin =
            (float)std::min(juce::roundToInt(font.getHeight() * 0.6f), 2 + buttons.getHeight() / 4);
        // Play reads "Pause" while playing.
        words[i] = font.getStringWidthFloat(row[i] == &play ? "Pause" : row[i]->getButtonText()) +
                   2.0f * margin + 2.0f;
        wordsWidth += words[i];
    }
    // Too little room: every button gives up the same share, and the words are squeezed.
    const float room = (float)(buttons.getWidth() - gap * (count - 1));
    // For example, words totalling 600 pixels in 500 of room give a squeeze of 0.833 and no spare;
    // with 700 of room, the squeeze is 1 and each of the ten buttons gets 10 more.
    const float squeeze = std::min(1.0f, room / wordsWidth);
    const float spare = std::max(0.0f, room - wordsWidth) / (float)count;
    float x = (float)buttons.getX();
    for (int i = 0; i < count; ++i)
    {
        // The last button ends exactly at the right edge, taking up any rounding left over.
        const float right =
            i == count - 1 ? (float)buttons.getRight() : x + words[i] * squeeze + spare;
        // Both edges are rounded and the width is taken between them, so neighbours meet without
        // gaps from rounding.
        row[i]->setBounds(juce::roundToInt(x), buttons.getY(),
                          juce::roundToInt(right) - juce::roundToInt(x), buttons.getHeight());
        x = right + (float)gap;
    }
    area.removeFromTop(6);
    auto bar = area.removeFromTop(22);
    // The time takes a fixed 124 pixels on the right; the bar gets the rest.
    time.setBounds(bar.removeFromRight(124));
    position.setBounds(bar);
    area.removeFromTop(4);
    auto info = area.removeFromTop(18);
    // The preset label is as wide as its text plus its border and 4 pixels, but no wider than half
    // the line.
    const int presetWidth =
        std::min(info.getWidth() / 2,
                 juce::roundToInt(preset.getFont().getStringWidthFloat(preset.getText())) +
                     preset.getBorderSize().getLeftAndRight() + 4);
    preset.setBounds(info.removeFromRight(presetWidth));
    fileInfo.setBounds(info);
    // How much of the name is elided depends on the label's new width, so it is worked out again
    // after every layout.
    layOutFileInfo();
    area.removeFromTop(2);
    // Trimmed by the label's left border, so the message lines up with the file line's text.
    message.setBounds(area.withTrimmedLeft(fileInfo.getBorderSize().getLeft()));
}
