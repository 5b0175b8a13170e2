// SPDX-License-Identifier: GPL-3.0-or-later
// The procedures as the host recorded them, read back through the
// PDB's own queries and from the profile's pluginrc.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/host_support.h"

namespace {

// Checks the plug-in's registration from two sides: what the running host answers to PDB queries,
// and the text it keeps in the profile's pluginrc. ProcedureRow tables hold the expected texts and
// feed the parameterised Registration suite, where check_params compares arguments and return
// values one index at a time. The Pluginrc tests instead cut the plug-in's block out of the file
// and compare it with one long literal. Both sides spell the texts out separately, so a reworded
// description has to change in each. The shared pieces of that literal must stay defined above it,
// since they are joined during static initialisation in order of definition.
struct ArgRow {
    GimpPDBArgType type;
    const char* name;
    const char* description;
};

// The order within `args` and `values` is part of the expectation: position i is compared with
// what the host reports for index i. An empty vector means the procedure must report a count of
// zero.
struct ProcedureRow {
    const char* name;
    const char* blurb;
    const char* help;
    std::vector<ArgRow> args;
    std::vector<ArgRow> values;
};

const char kAuthor[] = "The file-jxr authors";

// The arguments both saves take, then `more`.
std::vector<ArgRow> save_args(std::vector<ArgRow> more) {
    // These ten entries take indices 0 to 9 in both save procedures. The same number stands in the
    // \"10 0\" line of the pluginrc block, ten arguments and no return values.
    std::vector<ArgRow> args = {
        {GIMP_PDB_INT32, "run-mode", "Interactive, non-interactive"},
        {GIMP_PDB_IMAGE, "image", "Input image"},
        {GIMP_PDB_DRAWABLE, "drawable", "Drawable to save"},
        {GIMP_PDB_STRING, "filename", "The name of the file to save the image in"},
        {GIMP_PDB_STRING, "raw-filename", "The name entered"},
        {GIMP_PDB_INT32, "quality", "Quality of saved image (0 <= quality <= 100, 100 = lossless)"},
        {GIMP_PDB_INT32, "alpha-quality",
         "Quality of alpha channel (0 <= quality <= 100, 100 = lossless)"},
        {GIMP_PDB_INT32, "overlap",
         "Overlap level (0 = auto, 1 = none, 2 = one level, 3 = two level)"},
        {GIMP_PDB_INT32, "subsampling",
         "Chroma subsampling (0 = Y-only, 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4)"},
        {GIMP_PDB_INT32, "tiling",
         "Tiling (0 = none, 1 = 256 x 256, 2 = 512 x 512, 3 = 1024 x 1024)"}};
    // Appending keeps the shared indices fixed: sample-format becomes index 10, giving the
    // full-precision save its eleven arguments. For the plain save `more` is empty and nothing is
    // added.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Four of the six procedures in the pluginrc block are queried through the PDB. The full-precision
// load and plug-in-hdr-to-sdr are compared only in that block. A new row here also needs its own
// name in the suite's naming function.
const ProcedureRow kProcedures[] = {
    {"file-jxr-load",
     "Loads JPEG XR images",
     "Loads JPEG XR image files.",
     {{GIMP_PDB_INT32, "run-mode", "Interactive, non-interactive"},
      {GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_STRING, "raw-filename", "The name entered"}},
     {{GIMP_PDB_IMAGE, "image", "Output image"}}},
    {"file-jxr-load-thumb",
     "Loads a preview of a JPEG XR image",
     "Loads a small 8-bit version of a JPEG XR image file, decoded at a reduced resolution "
     "where the file allows it.",
     {{GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_INT32, "thumb-size", "Preferred thumbnail size"}},
     {{GIMP_PDB_IMAGE, "image", "Thumbnail image"},
      {GIMP_PDB_INT32, "image-width", "Width of full-sized image"},
      {GIMP_PDB_INT32, "image-height", "Height of full-sized image"},
      {GIMP_PDB_INT32, "image-type", "Type of full-sized image"},
      {GIMP_PDB_INT32, "num-layers", "Number of layers in full-sized image"}}},
    {"file-jxr-save", "Saves JPEG XR images", "Saves JPEG XR image files.", save_args({}), {}},
    {"file-jxr-save-full-precision",
     "Saves JPEG XR images at full precision",
     "Saves JPEG XR image files with 8-bit, 16-bit, half or float samples.",
     save_args({{GIMP_PDB_INT32, "sample-format",
                 "Sample format (0 = as the image, 1 = 8-bit, 2 = 16-bit integer, 3 = half float, "
                 "4 = float)"}}),
     {}},
};

// gimp_procedural_db_proc_arg or gimp_procedural_db_proc_val.
using ParamQuery = gboolean (*)(const gchar* procedure, gint index, GimpPDBArgType* type,
                                gchar** name, gchar** description);

// Each of `expected` against what `query` reports for `procedure`; `what`
// names them in the messages.
void check_params(const char* procedure, ParamQuery query, const std::vector<ArgRow>& expected,
                   const char* what) {
    // Only the expected entries are visited, so a surplus one on the host's side would not show
    // here; the caller has to compare the counts first. With an empty list no query is made at
    // all.
    for (gint i = 0; i < static_cast<gint>(expected.size()); ++i) {
        GimpPDBArgType t;
        gchar *name = nullptr, *desc = nullptr;
        // A failed query ends the helper before the outputs are read. ASSERT_TRUE returns from
        // this function only, which is why it returns void and why the caller has to test for a
        // fatal failure itself.
        ASSERT_TRUE(query(procedure, i, &t, &name, &desc));
        // Mismatches are non-fatal from here on, so one run reports each wrong field and still
        // reaches the g_free calls. The suffix tells which entry it was, for example \"argument
        // 3\" for the filename of a save.
        EXPECT_EQ(t, expected[i].type) << what << " " << i;
        EXPECT_STREQ(name, expected[i].name) << what << " " << i;
        EXPECT_STREQ(desc, expected[i].description) << what << " " << i;
        // The query hands over newly allocated strings on each pass, and they belong to the
        // caller.
        g_free(name);
        g_free(desc);
    }
}

// Carries no state of its own; it only ties a ProcedureRow to each test instance.
class Registration : public ::testing::TestWithParam<ProcedureRow> {};

TEST_P(Registration, ProcedureInfoAsRegistered) {
    const ProcedureRow& row = GetParam();
    gchar *blurb = nullptr, *help = nullptr, *author = nullptr, *copyright = nullptr,
          *date = nullptr;
    // The starting values are ones no row expects: GIMP_INTERNAL differs from GIMP_PLUGIN, and -1
    // can't equal a vector's size. An output left unwritten therefore fails its check.
    GimpPDBProcType type = GIMP_INTERNAL;
    gint nargs = -1, nvalues = -1;
    GimpParamDef *args = nullptr, *values = nullptr;
    // Fatal, because everything below reads the outputs of this call.
    ASSERT_TRUE(gimp_procedural_db_proc_info(row.name, &blurb, &help, &author, &copyright, &date,
                                             &type, &nargs, &nvalues, &args, &values))
        << row.name << " is not in the PDB";
    EXPECT_STREQ(blurb, row.blurb);
    EXPECT_STREQ(help, row.help);
    EXPECT_STREQ(author, kAuthor);
    EXPECT_STREQ(copyright, kAuthor);
    // One date serves all rows. A procedure registered with another one, as plug-in-hdr-to-sdr is
    // in the pluginrc block, would need a column for it in ProcedureRow.
    EXPECT_STREQ(date, "2013");
    EXPECT_EQ(type, GIMP_PLUGIN);
    // The counts come before the entries because check_params walks only the expected list. For
    // file-jxr-load-thumb they must be 2 and 5; a sixth value would otherwise go unnoticed.
    ASSERT_EQ(nargs, static_cast<gint>(row.args.size()));
    ASSERT_EQ(nvalues, static_cast<gint>(row.values.size()));
    // The wrapper turns a fatal failure inside the helper into one that stops this test as well.
    // The two calls differ in the query passed: one reads arguments, the other return values.
    ASSERT_NO_FATAL_FAILURE(
        check_params(row.name, gimp_procedural_db_proc_arg, row.args, "argument"));
    ASSERT_NO_FATAL_FAILURE(
        check_params(row.name, gimp_procedural_db_proc_val, row.values, "value"));
    // The arrays' contents are not compared, as the per-index queries cover them. Each is released
    // with its own count, which tells how many entries hold strings to free.
    gimp_destroy_paramdefs(args, nargs);
    gimp_destroy_paramdefs(values, nvalues);
    g_free(blurb);
    g_free(help);
    g_free(author);
    g_free(copyright);
    g_free(date);
}

INSTANTIATE_TEST_SUITE_P(EachProcedure, Registration, ::testing::ValuesIn(kProcedures),
                         [](const auto& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so the hyphenated procedure names are mapped by hand. The
                             // std::string makes == compare text rather than pointers.
                             const std::string name = info.param.name;
                             if (name == "file-jxr-load") return std::string("Load");
                             if (name == "file-jxr-save") return std::string("Save");
                             if (name == "file-jxr-load-thumb") return std::string("Thumbnail");
                             // Any other row ends up here. A fifth procedure without a line above
                             // would get this name a second time, and googletest rejects
                             // duplicates.
                             return std::string("SaveFullPrecision");
                         });

// The author, copyright holder and date of the file procedures, as pluginrc
// holds them.
const std::string kAttribution =
    "         \"The file-jxr authors\"\n"
    "         \"The file-jxr authors\"\n"
    "         \"2013\"\n";

// The arguments of both loads, then their one value, as pluginrc holds them.
const std::string kLoadArgs =
    "         3 1\n"
    "        (proc-arg 0 \"run-mode\" \"Interactive, non-interactive\")\n"
    "        (proc-arg 4 \"filename\" \"The name of the file to load\")\n"
    "        (proc-arg 4 \"raw-filename\" \"The name entered\")\n"
    "        (proc-arg 13 \"image\" \"Output image\"))\n";

// The arguments both saves begin with, up to the closing parenthesis of the last.
const std::string kSaveArgs =
    "        (proc-arg 0 \"run-mode\" \"Interactive, non-interactive\")\n"
    "        (proc-arg 13 \"image\" \"Input image\")\n"
    "        (proc-arg 16 \"drawable\" \"Drawable to save\")\n"
    "        (proc-arg 4 \"filename\" \"The name of the file to save the image in\")\n"
    "        (proc-arg 4 \"raw-filename\" \"The name entered\")\n"
    "        (proc-arg 0 \"quality\" \"Quality of saved image (0 <= quality <= 100, 100 = "
    "lossless)\")\n"
    "        (proc-arg 0 \"alpha-quality\" \"Quality of alpha channel (0 <= quality <= 100, 100 "
    "= lossless)\")\n"
    "        (proc-arg 0 \"overlap\" \"Overlap level (0 = auto, 1 = none, 2 = one level, 3 = "
    "two level)\")\n"
    "        (proc-arg 0 \"subsampling\" \"Chroma subsampling (0 = Y-only, 1 = 4:2:0, 2 = "
    "4:2:2, 3 = 4:4:4)\")\n"
    "        (proc-arg 0 \"tiling\" \"Tiling (0 = none, 1 = 256 x 256, 2 = 512 x 512, 3 = 1024 "
    "x 1024)\")";

// What the host keeps of the plug-in, byte for byte after the first line
// (which carries the executable's modification time).
const std::string kExpectedPluginrcBlock =
    "    (proc-def \"file-jxr-load\" 1\n"
    "         \"Loads JPEG XR images\"\n"
    "         \"Loads JPEG XR image files.\"\n"
    + kAttribution +
    "         \"JPEG XR image\"\n"
    "         0\n"
    "        (icon icon-name -1 \"\")\n"
    "        (load-proc\n"
    "            (extensions \"jxr,wdp,hdp\")\n"
    "            (magics \"0,string,II\xBC\")\n"
    "            (mime-types \"image/vnd.ms-photo\")\n"
    "            (thumb-loader \"file-jxr-load-thumb\"))\n"
    "         \"\"\n"
    + kLoadArgs +
    "    (proc-def \"file-jxr-load-full-precision\" 1\n"
    "         \"Loads JPEG XR images at full precision\"\n"
    "         \"Loads JPEG XR image files keeping every value they hold: 16-bit files as 16-bit "
    "images, half, float and fixed-point files as linear floating-point images with values "
    "above 1.0 and below 0 intact.\"\n"
    + kAttribution +
    "         \"JPEG XR image (full precision)\"\n"
    "         0\n"
    "        (icon icon-name -1 \"\")\n"
    "        (load-proc\n"
    "            (extensions \"jxr,wdp,hdp\")\n"
    "            (magics \"0,string,II\xBC\")\n"
    "            (priority 100)\n"
    "            (mime-types \"image/vnd.ms-photo\")\n"
    "            (priority 100)\n"
    "            (thumb-loader \"file-jxr-load-thumb\"))\n"
    "         \"\"\n"
    + kLoadArgs +
    "    (proc-def \"file-jxr-load-thumb\" 1\n"
    "         \"Loads a preview of a JPEG XR image\"\n"
    "         \"Loads a small 8-bit version of a JPEG XR image file, decoded at a reduced "
    "resolution where the file allows it.\"\n"
    + kAttribution +
    "         \"\"\n"
    "         0\n"
    "        (icon icon-name -1 \"\")\n"
    "         \"\"\n"
    "         2 5\n"
    "        (proc-arg 4 \"filename\" \"The name of the file to load\")\n"
    "        (proc-arg 0 \"thumb-size\" \"Preferred thumbnail size\")\n"
    "        (proc-arg 13 \"image\" \"Thumbnail image\")\n"
    "        (proc-arg 0 \"image-width\" \"Width of full-sized image\")\n"
    "        (proc-arg 0 \"image-height\" \"Height of full-sized image\")\n"
    "        (proc-arg 0 \"image-type\" \"Type of full-sized image\")\n"
    "        (proc-arg 0 \"num-layers\" \"Number of layers in full-sized image\"))\n"
    "    (proc-def \"file-jxr-save\" 1\n"
    "         \"Saves JPEG XR images\"\n"
    "         \"Saves JPEG XR image files.\"\n"
    + kAttribution +
    "         \"JPEG XR image\"\n"
    "         0\n"
    "        (icon icon-name -1 \"\")\n"
    "        (save-proc\n"
    "            (extensions \"jxr\")\n"
    "            (mime-types \"image/vnd.ms-photo\"))\n"
    "         \"RGB*, GRAY, INDEXED\"\n"
    "         10 0\n"
    + kSaveArgs + ")\n"
    "    (proc-def \"file-jxr-save-full-precision\" 1\n"
    "         \"Saves JPEG XR images at full precision\"\n"
    "         \"Saves JPEG XR image files with 8-bit, 16-bit, half or float samples.\"\n"
    + kAttribution +
    "         \"JPEG XR image (full precision)\"\n"
    "         0\n"
    "        (icon icon-name -1 \"\")\n"
    "        (save-proc\n"
    "            (extensions \"jxr,wdp,hdp\")\n"
    "            (priority 100)\n"
    "            (mime-types \"image/vnd.ms-photo\")\n"
    // GIMP 2.10 writes a handler's priority twice.
    "            (priority 100))\n"
    "         \"RGB*, GRAY*\"\n"
    "         11 0\n"
    + kSaveArgs + "\n"
    "        (proc-arg 0 \"sample-format\" \"Sample format (0 = as the image, 1 = 8-bit, 2 = "
    "16-bit integer, 3 = half float, 4 = float)\"))\n"
    "    (proc-def \"plug-in-hdr-to-sdr\" 1\n"
    "         \"Tone-maps HDR values for SDR screens\"\n"
    "         \"Brings the values of a half, float or double image that lie above 1.0 (an HDR "
    "screenshot, an OpenEXR file) down to SDR white, as the screen showed them: SDR content drawn "
    "at the given brightness becomes white, highlights are rolled off by the tone curve, and "
    "every value ends within [0, 1]. Works on the selected layers; alpha is unchanged.\"\n"
    "         \"The file-jxr authors\"\n"
    "         \"The file-jxr authors\"\n"
    "         \"2027\"\n"
    "         \"HDR to SDR\xE2\x80\xA6\"\n"
    "         1\n"
    "        (menu-path \"<Image>/Colors/Tone Mapping\")\n"
    "        (icon icon-name -1 \"\")\n"
    "         \"RGB*, GRAY*\"\n"
    "         8 0\n"
    "        (proc-arg 0 \"run-mode\" \"The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), "
    "RUN-WITH-LAST-VALS (2) }\")\n"
    "        (proc-arg 13 \"image\" \"Input image\")\n"
    "        (proc-arg 16 \"drawable\" \"Input drawable\")\n"
    "        (proc-arg 0 \"sdr-white\" \"SDR white in nits (80 to 480): the brightness the "
    "picture's SDR content was shown at, which becomes display white\")\n"
    "        (proc-arg 3 \"exposure\" \"Exposure in stops (-6 to 6), applied before the tone "
    "curve\")\n"
    "        (proc-arg 0 \"tone-curve\" \"Tone curve { bt2390 (0), hable (1), reinhard (2), aces "
    "(3), clip (4) }\")\n"
    "        (proc-arg 3 \"peak\" \"Peak in nits that becomes display white (0 to 10000; 0 = "
    "automatic, from the brightest pixels)\")\n"
    "        (proc-arg 0 \"gamut\" \"Colours outside the primaries { clip (0), desaturate (1) "
    "}\"))\n"
    // The translation domain and its catalogs, beside the plug-in.
    "    (locale-def \"file-jxr\" \"${gimp_dir}/plug-ins/file-jxr/locale\"))\n";

// The comparison is exact, so an added procedure, a changed order or a different space fails it
// just as a missing handler does.
TEST(Pluginrc, HoldsExactlyTheRegisteredHandlers) {
    const std::string rc = read_file(profile_dir() + "/pluginrc");
    // ${gimp_dir} is literal text in the file, not expanded. The string stops just before the
    // modification time, the part that varies between builds.
    const std::string head = "(plug-in-def \"${gimp_dir}/plug-ins/file-jxr/file-jxr\" ";
    const size_t start = rc.find(head);
    ASSERT_NE(start, std::string::npos) << "the plug-in is not in " << profile_dir()
                                        << "/pluginrc";
    // Finds the end of the header line, so that the modification time stays out of the comparison.
    const size_t body = rc.find('\n', start);
    ASSERT_NE(body, std::string::npos);
    // The block ends where the next plug-in's starts (GIMP writes them without
    // a blank line between, in the order it found them) or at the file's end.
    size_t end = rc.find("\n\n", body);
    // Has to hold before the std::min below: npos is the largest size_t, so a missing blank line
    // would otherwise be hidden by the other result.
    ASSERT_NE(end, std::string::npos);
    // When no other plug-in follows, this find gives npos and the minimum keeps the blank line's
    // position. The search starts at `body`, past this plug-in's own header, so it can't match
    // that.
    end = std::min(end, rc.find("\n(plug-in-def ", body));
    // `end` is the index of the block's last newline, and the length includes it, as the expected
    // text ends in one. With body 10 and end 50, the 40 characters at 11 to 50 are taken.
    EXPECT_EQ(rc.substr(body + 1, end - body), kExpectedPluginrcBlock);
}

// Guards the byte 0xBC against being stored as UTF-8, where it would become two bytes and the
// magic would no longer match the start of a JPEG XR file.
TEST(Pluginrc, MagicIsTwelveBytesEndingInSingleByteBC) {
    const std::string rc = read_file(profile_dir() + "/pluginrc");
    // The closing quote is part of the search text; without it the longer names that begin with
    // file-jxr-load would match too.
    const size_t ours = rc.find("(proc-def \"file-jxr-load\"");
    ASSERT_NE(ours, std::string::npos);
    const std::string needle = "(magics \"";
    const size_t at = rc.find(needle, ours);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + needle.size();
    // Takes the text up to the next quote. If there were none, the count would be huge, substr
    // would return the rest of the file, and the size check would fail.
    const std::string magic = rc.substr(from, rc.find('"', from) - from);
    // \"0,string,\" has 9 bytes, \"II\" 2 and 0xBC 1, which makes 12; a UTF-8 form would give 13.
    EXPECT_EQ(magic.size(), 12u);
    EXPECT_EQ(magic, std::string("0,string,II\xBC"));
}

}  // namespace
