#pragma once

namespace kettle::tool {

// What play --help says after its usage line, in the builds without sound
// too.
inline constexpr const char* playHelp =
    "Plays the song through the default sound device. Keys: space pauses, q quits, the left and right\n"
    "arrows move a bar back or on, 0-9 toggle the solo of channels 0-9, m mutes the channel last chosen.\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  --from POS               where to start (the song plays unheard up to there); default: its start\n"
    "  --to POS                 where to stop; default: where the sound has died away, as render ends\n"
    "  --loop                   go back to --from at --to, until q; default: stop there and exit\n"
    "  --solo LIST              hear only these channels; default: every channel\n"
    "  --mute LIST              leave these channels out of the mix; default: none\n"
    "  --instrument NAME        play a phrase on this instrument alone instead of the song (a channel number\n"
    "                           0..14, or a name with a source): to shape one sound, with --watch\n"
    "  --notes TEXT             the phrase, in a track's note notation in beats; default: \"C4 E4 G4 C5:2\"\n"
    "  --watch                  play each new saved version of the source from the current place\n"
    "\n"
    "POS is BAR[:BEAT], counted from 1 through a source's tempo (9, 9:3, 9:2.5), or seconds from the\n"
    "start such as 12.5s (the only kind for a song image). LIST is channel numbers 0..15 or, with a\n"
    "source, instrument names, separated by commas (0,bass).\n";

}  // namespace kettle::tool
