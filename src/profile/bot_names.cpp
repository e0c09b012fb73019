/*
 * Supplies the fixed nickname table that GameManagerAll copies when it wakes and then draws bot
 * names from.
 */
#include "profile/bot_names.h"

namespace cagebreak {

const std::vector<std::string>& BuiltInBotNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls. C++ runs this initialization once even when several threads arrive
    // together.
    static const std::vector<std::string> names = {
        "Zorvex",     "kiwi_blast", "N1ghtOwl",  "Brakko",    "sunnyfang", "Gl1tchy",    "Moxie77",    "pebble_rox",
        "Vantor",     "Crimzo",     "lazy_lynx", "Tofu4Life", "Quillon",   "Rask",       "dustmite",   "BoltBean",
        "Hexa_Kid",   "Murkle",     "Pyro_Pip",  "snaptrap",  "Wobbly",    "Fizzgig",    "Turbo_Tam",  "Yonder",
        "Grizzle",    "OrbWeaver",  "mint_moth", "Kazoo",     "Drift3r",   "Plinko",     "Ruckus",     "sable_fox",
        "Tank_Tina",  "Vesper",     "Zapdash",   "Bumble_B",  "Cobalt9",   "Dingo",      "Eclipso",    "Frostbyte",
        "Gumdrop",    "Hazzard",    "Inkblot",   "Jinx_Jet",  "Kranky",    "Lumo",       "Mangrove",   "Noodle_Ed",
        "Oxbow",      "Pockets",    "Quasar_Q",  "Rivet",     "Sprocket",  "Thistle",    "Umbra_7",    "Vortexa",
        "Wasabi",     "Xeno_Pug",   "Yeti_Yo",   "Zigzag",    "Anvil",     "Blip",       "Cactus_Cal", "Dynamo",
        "Ember_Elle", "Flux",       "Gravel",    "Hopper",    "Icicle",    "Jumble",     "Kettle",     "Lantern",
        "Mopsy",      "Nimbus",     "Onyx_Owl",  "Paprika",   "Quibble",   "Rumble_Rex", "Scooter",    "Tinsel",
        "Ukulele",    "Velcro",     "Whisk",     "Xylo",      "Yam_Yam",   "Zest",       "Acorn_Ace",  "Biscuit",
        "Comet_Kid",  "Doodle",     "Echo_Eli",  "Fable",     "Gizmo_G",   "Hiccup",     "Igloo",      "Jelly_Jo",
        "Kaboom",     "Lollipop",   "Marble",    "Nugget",    "Oddball",   "Pixel_Pat",  "Quokka",     "Razzle",
        "Snickers",   "Trombone",   "Uproar",    "Vinyl",     "Waffle",    "Xtra_Xav",   "Yodel",      "Zucchini",
        "Marble",     "Wasabi",     "ShadowCat", "Bonkers",   "Clank"};
    // Handed out as const: TakeBotName erases from the copy in GameManagerAll::names, not from
    // this table, so another Awake starts from all 117 entries again. Because "Marble" and
    // "Wasabi" stand twice, drawing one copy leaves the other, and two bots can share that name.
    return names;
}

} // namespace cagebreak
