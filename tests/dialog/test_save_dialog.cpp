// SPDX-License-Identifier: GPL-3.0-or-later
// The export dialog, built by save_dialog over a settings record and driven
// through its widgets from the dialog's own main loop, on a private X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "core/encode/float_coding.h"
#include "gimp2/save_dialog_testing.h"

namespace {

// ---------------------------------------------------------------------------
// GLib and GTK messages: any warning or critical fails the case that caused it.

std::vector<std::string>& unexpected_messages() {
    // A function-local static is built on first use, so the log handler can append to it at any
    // moment. The SaveDialog fixture empties it before each case and turns what is left into
    // failures afterwards.
    static std::vector<std::string> messages;
    return messages;
}

// main installs this as GLib's default log handler. It stores the text instead of failing on the
// spot, and SaveDialog::TearDown reports it against the case that was running. An error-level
// message still aborts the program once the handler returns, since GLib treats that level as
// fatal.
void record_message(const gchar* domain, GLogLevelFlags level, const gchar* message,
                    gpointer data) {
    // The level is a bit mask that can carry extra flags such as the fatal one, so it is tested
    // with & and not compared for equality. Info, debug and plain messages keep GLib's usual
    // output.
    if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) {
        g_log_default_handler(domain, level, message, data);
        return;
    }
    // The export dialog makes itself transient to the host's window, which
    // wants gimp_ui_init and so a host; outside one that call only complains.
    if (std::strstr(message, "gimp_ui_initialized")) return;
    // GLib passes a null domain for messages logged without one, and a std::string cannot be built
    // from null.
    unexpected_messages().push_back(std::string(domain ? domain : "?") + ": " + message);
}

// ---------------------------------------------------------------------------
// Running the dialog.

using WidgetStep = std::function<void(JxrSaveWidgets&)>;

// One scripted run of a dialog. `before` may be left empty, as on_dialog_built checks for it;
// `answer` must be set, because answer_now calls it unchecked and an empty std::function throws.
struct Script {
    // In the hook: the dialog is built and shown, gimp_dialog_run not entered.
    WidgetStep before;
    // From the main loop inside gimp_dialog_run; must end the dialog.
    WidgetStep answer;
};

// What one run shares between run_dialog_with, the hook and the two timeouts. It lives on the
// stack of run_dialog_with, and the callbacks hold a raw pointer to it, so the hook has to be
// cleared and pending timeouts removed before that function returns.
struct RunState {
    const Script* script = nullptr;
    // Set by the hook and used again by answer_now, so the widgets record must stay alive from the
    // hook call until the dialog has been answered.
    JxrSaveWidgets* widgets = nullptr;
    bool hooked = false;
    bool answered = false;
    bool watchdog_fired = false;
    // Zero means that no such timeout is pending, as GLib source ids start above zero. Each
    // callback zeroes its own id when it fires, and run_dialog_with removes what is still
    // non-zero.
    guint answer_source = 0;
    guint watchdog_source = 0;
};

// Has to stay well above the 30 ms before the answer plus the second that a pump_until inside an
// answer may take, or slow but correct cases would be cancelled.
constexpr guint kWatchdogSeconds = 5;

// Timeout callback that plays the user. It runs inside the dialog's nested main loop, so the
// dialog's own handlers react to the clicks and keys just as they would to real ones.
gboolean answer_now(gpointer data) {
    auto* state = static_cast<RunState*>(data);
    // Returning G_SOURCE_REMOVE destroys this source. With the id left in place, run_dialog_with
    // would try to remove it a second time and GLib would log a complaint, which fails the case.
    state->answer_source = 0;
    // Set before the script runs, so an answer that stops early at a failed ASSERT still counts as
    // given. What then gets reported is the failed assertion and, if the dialog stayed open, the
    // watchdog.
    state->answered = true;
    state->script->answer(*state->widgets);
    return G_SOURCE_REMOVE;
}

// A dialog left open (no hook call, or an answer that did not close it)
// must not hang the run: cancel whatever dialog is on screen.
gboolean watchdog(gpointer data) {
    auto* state = static_cast<RunState*>(data);
    // The source goes away when this returns, so its id is dropped first, as in answer_now.
    state->watchdog_source = 0;
    state->watchdog_fired = true;
    // The windows are looked up from GTK and not through state->widgets, which is still null if
    // the hook was not called.
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            // Cancel makes the dialog's run return, so the blocked open() call comes back and the
            // run can be reported as failed through watchdog_fired.
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
        }
    }
    // Frees the list cells alone; the windows in it belong to GTK.
    g_list_free(windows);
    return G_SOURCE_REMOVE;
}

// The hook that the dialog code calls once its widgets exist. It runs the script's `before` at
// once and then schedules `answer`, so the checks on the freshly opened dialog are finished before
// anything is clicked.
void on_dialog_built(JxrSaveWidgets* widgets, gpointer data) {
    auto* state = static_cast<RunState*>(data);
    state->hooked = true;
    state->widgets = widgets;
    if (state->script->before) state->script->before(*widgets);
    // A short delay so that the answer comes once the window is up and the
    // nested main loop runs, as a user's would.
    state->answer_source = g_timeout_add(30, answer_now, state);
}

// The two facts about the image that the dialogs are given. They are gboolean because they are
// passed straight on as such.
struct Flags {
    gboolean has_alpha;
    gboolean is_colour;
};

constexpr Flags kRgb{FALSE, TRUE};
constexpr Flags kRgba{TRUE, TRUE};
// Grey and black-and-white images share one constant, since the dialog is told no more than that
// there is no colour.
constexpr Flags kGreyOrBilevel{FALSE, FALSE};

// Runs `open` (one of the dialogs) with `script` answering it and returns
// what it returned.
gboolean run_dialog_with(const std::function<gboolean()>& open, const Script& script) {
    // The control path of a run: set the hook, arm the watchdog, call `open`, which blocks until
    // the dialog is answered, then undo both and check the flags the callbacks left in `state`.
    RunState state;
    state.script = &script;
    set_save_dialog_hook(on_dialog_built, &state);
    // Armed before `open`, so that a dialog which opens without calling the hook, and so gets no
    // scripted answer, is closed too.
    state.watchdog_source = g_timeout_add_seconds(kWatchdogSeconds, watchdog, &state);
    const gboolean accepted = open();
    // The hook holds a pointer to the local `state`; left in place, the next dialog opened would
    // write through a dangling pointer.
    set_save_dialog_hook(nullptr, nullptr);
    // Still pending when the dialog closed before the 30 ms were over. It would otherwise fire in
    // a later main loop, with `state` and the widgets gone.
    if (state.answer_source) g_source_remove(state.answer_source);
    if (state.watchdog_source) g_source_remove(state.watchdog_source);
    // These are EXPECT and not ASSERT because the ASSERT macros return without a value, which does
    // not compile in a function that returns one. The caller thus gets the dialog's result even
    // after a failure here.
    EXPECT_TRUE(state.hooked) << "save_dialog did not call the hook";
    EXPECT_TRUE(state.answered) << "the dialog closed before it was answered";
    EXPECT_FALSE(state.watchdog_fired)
        << "the dialog was still open after " << kWatchdogSeconds << " s; the watchdog cancelled it";
    return accepted;
}

// Runs save_dialog over `vals` and returns what it returned.
gboolean run_dialog(JxrSaveVals* vals, Flags flags, const Script& script) {
    // Capturing by reference works because run_dialog_with calls the lambda before it returns. The
    // dialog's warning text is left to its default here; the warning case calls run_dialog_with
    // itself.
    return run_dialog_with([&] { return save_dialog(vals, flags.has_alpha, flags.is_colour); },
                           script);
}

// The same for the dialog of "file-jxr-save-full-precision", for an image of `component`.
gboolean run_full_precision_dialog(JxrFullPrecisionVals* vals, Flags flags, const Script& script,
                                   const JxrFullPrecisionVals& defaults = kDefaultFullPrecisionVals,
                                   SampleType component = SampleType::U8) {
    // `vals` is the record that is shown and written back, `defaults` is what Load Defaults
    // restores, and `component` is the image's own sample type, which counts when the format is
    // "As the image".
    return run_dialog_with(
        [&] {
            return full_precision_save_dialog(vals, defaults, flags.has_alpha, flags.is_colour,
                                              component);
        },
        script);
}

// Finds the button by its response id, so the scripts keep working when a button's text changes.
// The result is null if the dialog has no button with that response.
GtkWidget* response_button(const JxrSaveWidgets& w, gint response) {
    return gtk_dialog_get_widget_for_response(GTK_DIALOG(w.dialog), response);
}

// A failed ASSERT leaves this function alone, not the script that called it. If the missing button
// was the one meant to close the dialog, the watchdog ends the run.
void click(GtkWidget* button) {
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
}

// This and click_cancel have the signature of a script step, so they serve as `answer` directly
// and as the plain function pointers of the case tables.
void click_export(JxrSaveWidgets& w) { click(response_button(w, GTK_RESPONSE_OK)); }
void click_cancel(JxrSaveWidgets& w) { click(response_button(w, GTK_RESPONSE_CANCEL)); }

// Delivers a synthetic event to the dialog's window as the X server would.
void send_to_window(JxrSaveWidgets& w, GdkEvent* event) {
    // The GdkWindow exists once the dialog has been realized, so this can be used from a hook or
    // an answer but not on a dialog that has yet to be shown.
    GdkWindow* window = gtk_widget_get_window(w.dialog);
    ASSERT_NE(window, nullptr) << "the dialog has no window";
    // gdk_event_free drops a reference on the event's window. The extra one taken here pays for
    // that; without it the dialog would lose its own.
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    // Dispatches the event synchronously: its handlers have run by the time this returns, though
    // timeouts they started have not.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// What arrives when the window manager's close button is used. GtkDialog answers it with its
// delete-event response, which is neither Export's nor Cancel's.
void close_window(JxrSaveWidgets& w) { send_to_window(w, gdk_event_new(GDK_DELETE)); }

// Sends the key press without a release. `state` holds the modifiers, GDK_MOD1_MASK for Alt or 0
// for none. A case that waits for the effect follows it with pump_until.
void press_key(JxrSaveWidgets& w, guint keyval, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // GTK matches mnemonics by hardware key code and keyboard group and not by the key value
    // alone, so both are taken from the first key of the current keymap that yields `keyval`. If
    // there is none, they stay as gdk_event_new left them.
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &n) && n > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    // The array belongs to the caller. It is still null if the lookup found nothing, which g_free
    // accepts.
    g_free(keys);
    send_to_window(w, event);
}

// Runs the main loop until `done` holds or about a second has passed; key
// presses on buttons click them only after a short pressed-down look.
bool pump_until(const std::function<bool()>& done) {
    // The monotonic clock counts in microseconds and does not jump when the system time is
    // changed, so G_USEC_PER_SEC sets the deadline one second ahead.
    const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end) {
        // The iteration does not block, so the deadline is looked at again even when no events
        // come. With nothing to dispatch, it sleeps 5 ms to avoid spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    }
    // Asked once more, so that a condition met by the last iteration counts even if the deadline
    // passed meanwhile.
    return done();
}

// ---------------------------------------------------------------------------
// Reading the widgets.

GtkAdjustment* adj(GtkObject* object) { return GTK_ADJUSTMENT(object); }
// libgimp attaches the label, scale and spin button of a scale entry to its adjustment object, so
// the adjustment kept in JxrSaveWidgets stands for the whole row.
GtkWidget* entry_label(GtkObject* a) { return GTK_WIDGET(GIMP_SCALE_ENTRY_LABEL(a)); }
GtkWidget* entry_scale(GtkObject* a) { return GTK_WIDGET(GIMP_SCALE_ENTRY_SCALE(a)); }
GtkWidget* entry_spin(GtkObject* a) { return GTK_WIDGET(GIMP_SCALE_ENTRY_SPINBUTTON(a)); }

// Reads the texts from column 0 of the combo's model, in model order, so an item's position here
// equals the index that gtk_combo_box_get_active reports.
std::vector<std::string> combo_items(GtkWidget* combo) {
    std::vector<std::string> items;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
        gchar* text = nullptr;
        // For a string column GTK hands out a copy, which is freed below once it is in the vector.
        // The -1 ends the list of columns.
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        items.emplace_back(text ? text : "");
        g_free(text);
    }
    return items;
}

std::string active_item(GtkWidget* combo) {
    const gint active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
    const std::vector<std::string> items = combo_items(combo);
    if (active < 0 || active >= static_cast<gint>(items.size())) return "<none>";
    return items[static_cast<size_t>(active)];
}

// Makes a missing text comparable and printable, as a std::string cannot be built from a null
// pointer.
std::string text_or_null(const gchar* text) { return text ? text : "<null>"; }

std::string tooltip(GtkWidget* widget) {
    // Returns a newly allocated string, or null for a widget without a tooltip, so it is copied
    // before being freed.
    gchar* text = gtk_widget_get_tooltip_text(widget);
    std::string s = text_or_null(text);
    g_free(text);
    return s;
}

// What the five controls show, in the record's order.
JxrSaveVals shown(const JxrSaveWidgets& w) {
    // The cast drops the fraction, so 89.9 on the scale reads as 89 here. A case that needs the
    // exact position compares the adjustment's double itself. The combos give their active index,
    // which is the number the record stores, or -1 for no selection.
    return {static_cast<int32_t>(gtk_adjustment_get_value(adj(w.quality_adj))),
            static_cast<int32_t>(gtk_adjustment_get_value(adj(w.alpha_quality_adj))),
            gtk_combo_box_get_active(GTK_COMBO_BOX(w.overlap_combo)),
            gtk_combo_box_get_active(GTK_COMBO_BOX(w.subsampling_combo)),
            gtk_combo_box_get_active(GTK_COMBO_BOX(w.tiling_combo))};
}

// Compares all the bytes at once, so a field added to the record takes part without a change here.
// That holds as long as the record has no padding, whose bytes could differ between equal records.
bool same(const JxrSaveVals& a, const JxrSaveVals& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string str(const JxrSaveVals& v) {
    return "{" + std::to_string(v.quality) + ", " + std::to_string(v.alpha_quality) + ", " +
           std::to_string(v.overlap) + ", " + std::to_string(v.subsampling) + ", " +
           std::to_string(v.tiling) + "}";
}

// Rows of the case tables print as their labels.
#define PRINTS_AS_LABEL(Row) \
    [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

// A macro and not a function, so that a failure names the line of the case. `actual` is evaluated
// a second time for the message when the check fails, so it should have no side effects.
#define EXPECT_VALS(actual, expected) \
    EXPECT_TRUE(same(actual, expected)) << "got " << str(actual) << ", want " << str(expected)

// In these three lists the position is the value stored in the record: overlap 1 is "None",
// subsampling 3 is "4:4:4", tiling 2 is "512 x 512". Reordering a list changes what the cases
// expect of the dialog.
const std::vector<std::string> kOverlapItems = {"Auto", "None", "One level", "Two level"};
const std::vector<std::string> kSubsamplingItems = {"Y-only", "4:2:0", "4:2:2", "4:4:4"};
const std::vector<std::string> kTilingItems = {"None", "256 x 256", "512 x 512", "1024 x 1024"};

// Base of all the cases here. It gives each one an empty message list and fails it afterwards for
// whatever record_message collected while it ran.
class SaveDialog : public ::testing::Test {
protected:
    // Also discards what was logged before the first case, for instance while main was still
    // setting up.
    void SetUp() override { unexpected_messages().clear(); }
    void TearDown() override {
        for (const std::string& m : unexpected_messages()) ADD_FAILURE() << "logged: " << m;
        unexpected_messages().clear();
    }
};

// ---------------------------------------------------------------------------
// Opening over a record, and accepting without a change.

struct OpeningRow {
    // Serves as the printed form of the row and as the last part of the test's name. GoogleTest
    // therefore needs it to be unique within its table and made of letters, digits and
    // underscores.
    const char* label;
    JxrSaveVals vals;
    Flags flags;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so the macro has to be used in the
// namespace of the row type. Without it a failing row would be printed as raw bytes.
PRINTS_AS_LABEL(OpeningRow)

const OpeningRow kOpenings[] = {
    {"defaults_rgb", {90, 100, 0, 3, 0}, kRgb},
    {"lowest_rgba", {0, 0, 0, 0, 0}, kRgba},
    {"highest_rgba", {100, 100, 3, 3, 3}, kRgba},
    {"mixed_rgba", {37, 63, 1, 2, 2}, kRgba},
    // Greyed-out controls still show the record's values and hand them back.
    {"greyed_alpha_rgb", {75, 12, 2, 1, 1}, kRgb},
    {"greyed_alpha_and_subsampling_grey", {5, 44, 3, 0, 3}, kGreyOrBilevel},
};

// Adds the parameter through WithParamInterface, because SaveDialog already derives from
// testing::Test and TestWithParam would bring in a second Test base.
class SaveDialogOpening : public SaveDialog, public ::testing::WithParamInterface<OpeningRow> {};

// Checks the trip from the record to the widgets and back. The greyed rows of the table matter
// most: alpha quality 12 on an image without alpha must be displayed and come back as 12, not be
// replaced by a default.
TEST_P(SaveDialogOpening, ShowsTheRecordAndExportWithoutChangeHandsItBackAsItCame) {
    const OpeningRow& row = GetParam();
    // The dialog writes into this copy, while row.vals stays untouched as the reference for both
    // the widgets and the result.
    JxrSaveVals vals = row.vals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        EXPECT_VALS(shown(w), row.vals);
        // Exactly, not just after truncation.
        EXPECT_EQ(gtk_adjustment_get_value(adj(w.quality_adj)), row.vals.quality);
        EXPECT_EQ(gtk_adjustment_get_value(adj(w.alpha_quality_adj)), row.vals.alpha_quality);
        // Looks the expected text up by the record's value and so ties number and wording
        // together: for the row mixed_rgba, overlap 1 has to show as "None".
        EXPECT_EQ(active_item(w.overlap_combo), kOverlapItems[row.vals.overlap]);
        EXPECT_EQ(active_item(w.subsampling_combo), kSubsamplingItems[row.vals.subsampling]);
        EXPECT_EQ(active_item(w.tiling_combo), kTilingItems[row.vals.tiling]);
        // The advanced options start out collapsed, even when the record holds values for them
        // that differ from the defaults.
        EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(w.expander)));
        EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(w.dialog)));
        EXPECT_EQ(text_or_null(gtk_window_get_title(GTK_WINDOW(w.dialog))),
                  "Export Image as JPEG XR");
        EXPECT_TRUE(gtk_widget_get_visible(w.dialog));
    };
    // The second round of checks runs from the main loop, once GTK has had time to process the
    // pending events of the new window.
    script.answer = [&](JxrSaveWidgets& w) {
        // The spin buttons show the values too.
        EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry_spin(w.quality_adj))),
                  std::to_string(row.vals.quality));
        EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry_spin(w.alpha_quality_adj))),
                  std::to_string(row.vals.alpha_quality));
        EXPECT_TRUE(gtk_widget_get_mapped(w.dialog)) << "the dialog is not on screen";
        click_export(w);
    };
    EXPECT_TRUE(run_dialog(&vals, row.flags, script));
    EXPECT_VALS(vals, row.vals);
}

// Names each case after its row's label instead of its index, so a test filter keeps its meaning
// when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Records, SaveDialogOpening, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Sensitivity by the kind of image.

struct SensitivityRow {
    const char* label;
    Flags flags;
    // Whether the alpha quality row is expected to be usable; the next field says the same for
    // chroma subsampling. The expectations are written out instead of being derived from `flags`,
    // so the table states the rule itself.
    bool alpha_row;
    bool subsampling_row;
};
PRINTS_AS_LABEL(SensitivityRow)

const SensitivityRow kSensitivity[] = {
    {"rgb", kRgb, false, true},
    {"rgba", kRgba, true, true},
    {"grey_or_black_white", kGreyOrBilevel, false, false},
    // The two flags act on their own rows only.
    {"alpha_without_colour", {TRUE, FALSE}, true, false},
};

class SaveDialogSensitivity : public SaveDialog,
                              public ::testing::WithParamInterface<SensitivityRow> {};

// Three groups of widgets are checked: the alpha quality row, which follows has_alpha, the
// subsampling row, which follows is_colour, and the rest, which stay usable for every kind of
// image.
TEST_P(SaveDialogSensitivity, GreysOutOnlyTheRowsTheImageCannotUse) {
    const SensitivityRow& row = GetParam();
    // Each value differs from its default, so a greyed-out control that was reset instead of kept
    // would show up in the final comparison.
    const JxrSaveVals start{64, 32, 2, 1, 3};
    JxrSaveVals vals = start;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        for (GtkWidget* part : {entry_label(w.alpha_quality_adj), entry_scale(w.alpha_quality_adj),
                                entry_spin(w.alpha_quality_adj)}) {
            // get_sensitive reads the widget's own flag, so this sees whether the dialog greyed
            // out each part of the row itself. The loop further down uses is_sensitive, which also
            // takes the parents into account, since a greyed-out container would make its children
            // unusable.
            EXPECT_EQ(gtk_widget_get_sensitive(part), row.alpha_row)
                << G_OBJECT_TYPE_NAME(part) << " of the alpha quality row";
        }
        EXPECT_EQ(gtk_widget_get_sensitive(w.subsampling_label), row.subsampling_row);
        EXPECT_EQ(gtk_widget_get_sensitive(w.subsampling_combo), row.subsampling_row);

        const std::pair<const char*, GtkWidget*> always[] = {
            {"quality label", entry_label(w.quality_adj)},
            {"quality scale", entry_scale(w.quality_adj)},
            {"quality spin button", entry_spin(w.quality_adj)},
            {"hint", w.hint_label},
            {"expander", w.expander},
            {"overlap label", w.overlap_label},
            {"overlap combo", w.overlap_combo},
            {"tiling label", w.tiling_label},
            {"tiling combo", w.tiling_combo},
            {"Load Defaults", w.defaults_button},
            {"Export", response_button(w, GTK_RESPONSE_OK)},
            {"Cancel", response_button(w, GTK_RESPONSE_CANCEL)},
        };
        for (const auto& [name, widget] : always) {
            // Checked before the widget is used. A failure leaves the hook's checks, but the
            // answer is still scheduled and the dialog still closes.
            ASSERT_NE(widget, nullptr) << name;
            EXPECT_TRUE(gtk_widget_is_sensitive(widget)) << name << " is greyed out";
        }
    };
    script.answer = click_export;
    EXPECT_TRUE(run_dialog(&vals, row.flags, script));
    EXPECT_VALS(vals, start);
}

INSTANTIATE_TEST_SUITE_P(Images, SaveDialogSensitivity, ::testing::ValuesIn(kSensitivity),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// "_Load Defaults".

enum class Press { kClick, kAltL };
enum class Then { kExport, kCancel };

// One way of pressing Load Defaults, on one kind of image, and then closing the dialog. The Alt+L
// rows need an image without alpha: "A_lpha quality:" has the same mnemonic, and while both are
// usable GTK moves the focus between them instead of pressing the button.
struct DefaultsRow {
    const char* label;
    Flags flags;
    Press press;
    Then then;
};
PRINTS_AS_LABEL(DefaultsRow)

const DefaultsRow kDefaults[] = {
    {"click_rgba_export", kRgba, Press::kClick, Then::kExport},
    {"click_rgb_export", kRgb, Press::kClick, Then::kExport},
    {"click_grey_export", kGreyOrBilevel, Press::kClick, Then::kExport},
    {"click_rgba_cancel", kRgba, Press::kClick, Then::kCancel},
    // With the alpha row greyed out, Alt+L belongs to the button alone.
    {"alt_l_rgb_export", kRgb, Press::kAltL, Then::kExport},
    {"alt_l_grey_cancel", kGreyOrBilevel, Press::kAltL, Then::kCancel},
};

class SaveDialogDefaults : public SaveDialog, public ::testing::WithParamInterface<DefaultsRow> {};

// Two steps are kept apart here. Load Defaults changes the widgets, which is checked while the
// dialog is still open; the record follows when the dialog closes, whichever button closed it.
TEST_P(SaveDialogDefaults, ResetsEveryControlButLeavesTheRecordUntilTheDialogCloses) {
    const DefaultsRow& row = GetParam();
    // Differs from the defaults {90, 100, 0, 3, 0} in each field, so a control that Load Defaults
    // leaves out cannot go unnoticed.
    const JxrSaveVals start{3, 7, 3, 0, 2};
    JxrSaveVals vals = start;
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        // Guards the rest of the case: were the dialog to open on the defaults already, the checks
        // after the press would prove nothing.
        EXPECT_VALS(shown(w), start);
        if (row.press == Press::kClick) {
            gtk_button_clicked(GTK_BUTTON(w.defaults_button));
        } else {
            press_key(w, GDK_KEY_l, GDK_MOD1_MASK);
            // A button pressed by key is clicked after a short delay, so the main loop has to run
            // before the controls can be read. The mouse path needs no wait, since
            // gtk_button_clicked runs the handlers at once.
            EXPECT_TRUE(pump_until([&] { return same(shown(w), kDefaultSaveVals); }))
                << "Alt+L did not press Load Defaults";
        }
        // The defaults are written out here besides being compared with kDefaultSaveVals below, so
        // an accidental change to that constant fails the case as well.
        EXPECT_EQ(gtk_adjustment_get_value(adj(w.quality_adj)), 90.0);
        EXPECT_EQ(gtk_adjustment_get_value(adj(w.alpha_quality_adj)), 100.0);
        EXPECT_EQ(active_item(w.overlap_combo), "Auto");
        EXPECT_EQ(active_item(w.subsampling_combo), "4:4:4");
        EXPECT_EQ(active_item(w.tiling_combo), "None");
        EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(w.expander)))
            << "Load Defaults opened the advanced options";
        EXPECT_VALS(vals, start);  // only the controls changed so far
        if (row.then == Then::kExport) {
            click_export(w);
        } else {
            click_cancel(w);
        }
    };
    // The return value tells Export from Cancel. It is the one thing that does, since the record
    // has changed in both cases.
    EXPECT_EQ(run_dialog(&vals, row.flags, script), row.then == Then::kExport);
    // The controls are read back whatever the answer; the save procedure
    // discards them after a cancel.
    EXPECT_VALS(vals, kDefaultSaveVals);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveDialogDefaults, ::testing::ValuesIn(kDefaults),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Values of the scales.

struct ScaleRow {
    // The fractions given to the two scales and the integers expected in the record. The two
    // columns differ, so swapping quality and alpha quality in the read-back would be caught.
    const char* label;
    double quality;
    double alpha_quality;
    int32_t want_quality;
    int32_t want_alpha_quality;
};
PRINTS_AS_LABEL(ScaleRow)

// Read back by plain conversion, never rounded up.
const ScaleRow kScaleValues[] = {
    {"just_under_ninety", 89.9, 0.99, 89, 0},
    {"halves", 50.5, 99.5, 50, 99},
    {"ends", 100.0, 0.0, 100, 0},
    {"almost_lossless", 99.999, 1.001, 99, 1},
};

class SaveDialogScaleValue : public SaveDialog, public ::testing::WithParamInterface<ScaleRow> {};

// Truncation matters most near the top of the range: 99.999 has to become 99, because rounding it
// to 100 would turn a lossy setting into the lossless one.
TEST_P(SaveDialogScaleValue, IsTruncatedToAnInteger) {
    const ScaleRow& row = GetParam();
    JxrSaveVals vals = kDefaultSaveVals;
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        // Goes to the adjustment directly, which keeps the fraction, whereas the controls
        // themselves display whole numbers.
        gtk_adjustment_set_value(adj(w.quality_adj), row.quality);
        gtk_adjustment_set_value(adj(w.alpha_quality_adj), row.alpha_quality);
        click_export(w);
    };
    EXPECT_TRUE(run_dialog(&vals, kRgba, script));
    EXPECT_EQ(vals.quality, row.want_quality);
    EXPECT_EQ(vals.alpha_quality, row.want_alpha_quality);
}

INSTANTIATE_TEST_SUITE_P(Values, SaveDialogScaleValue, ::testing::ValuesIn(kScaleValues),
                         [](const auto& info) { return std::string(info.param.label); });

// The ways a value can reach a scale: through its adjustment, through the spin button's setter, or
// as text typed into the spin button.
enum class Entry { kAdjustment, kSpinValue, kTyped };

// `given` is used by the kAdjustment and kSpinValue rows and `typed` by the kTyped rows. The other
// one is a filler, which is why `typed` is null where a number is given.
struct ClampRow {
    const char* label;
    Entry via;
    double given;
    const char* typed;
    int32_t want;
};
PRINTS_AS_LABEL(ClampRow)

const ClampRow kClamps[] = {
    {"adjustment_below", Entry::kAdjustment, -5.0, nullptr, 0},
    {"adjustment_above", Entry::kAdjustment, 150.0, nullptr, 100},
    {"spin_below", Entry::kSpinValue, -5.0, nullptr, 0},
    {"spin_above", Entry::kSpinValue, 150.0, nullptr, 100},
    {"typed_below", Entry::kTyped, 0.0, "-5", 0},
    {"typed_above", Entry::kTyped, 0.0, "150", 100},
    {"typed_far_above", Entry::kTyped, 0.0, "100000", 100},
};

class SaveDialogClamp : public SaveDialog, public ::testing::WithParamInterface<ClampRow> {};

// The same limits must hold for each way in. For example -5 set on the adjustment and "-5" typed
// into the spin button both have to end up as 0, in the widgets and in the record.
TEST_P(SaveDialogClamp, KeepsBothScalesWithinZeroToHundred) {
    const ClampRow& row = GetParam();
    // Both qualities start in the middle, so reaching either 0 or 100 takes a real change.
    JxrSaveVals vals{50, 50, 0, 3, 0};
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        for (GtkObject* a : {w.quality_adj, w.alpha_quality_adj}) {
            GtkSpinButton* spin = GTK_SPIN_BUTTON(entry_spin(a));
            switch (row.via) {
                case Entry::kAdjustment: gtk_adjustment_set_value(adj(a), row.given); break;
                case Entry::kSpinValue: gtk_spin_button_set_value(spin, row.given); break;
                case Entry::kTyped:
                    gtk_entry_set_text(GTK_ENTRY(spin), row.typed);
                    // Setting the entry's text does not touch the value. This call parses the text
                    // and applies it within the limits, as happens when a user presses Enter or
                    // leaves the field.
                    gtk_spin_button_update(spin);
                    break;
            }
            EXPECT_EQ(gtk_adjustment_get_value(adj(a)), row.want);
            // The scale works on an adjustment of its own, so its value is checked besides the
            // shared one to see that the two stay in step.
            EXPECT_EQ(gtk_range_get_value(GTK_RANGE(entry_scale(a))), row.want);
        }
        click_export(w);
    };
    EXPECT_TRUE(run_dialog(&vals, kRgba, script));
    EXPECT_EQ(vals.quality, row.want);
    EXPECT_EQ(vals.alpha_quality, row.want);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SaveDialogClamp, ::testing::ValuesIn(kClamps),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// How the dialog is answered.

struct AnswerRow {
    // One way to close the dialog. `answer` is a plain function pointer, so a lambda in the table
    // can be used as long as it captures nothing.
    const char* label;
    void (*answer)(JxrSaveWidgets&);
    gboolean accepted;
};
PRINTS_AS_LABEL(AnswerRow)

const AnswerRow kAnswers[] = {
    {"export_button", click_export, TRUE},
    {"cancel_button", click_cancel, FALSE},
    {"window_closed", close_window, FALSE},
    {"escape", [](JxrSaveWidgets& w) { press_key(w, GDK_KEY_Escape, GdkModifierType(0)); }, FALSE},
};

class SaveDialogAnswer : public SaveDialog, public ::testing::WithParamInterface<AnswerRow> {};

// The four ways of closing differ in the return value alone. Each run first moves the tiling from
// 3 to 1, so the record has to come back as {12, 34, 1, 2, 1} after a cancel too.
TEST_P(SaveDialogAnswer, OnlyExportAccepts) {
    const AnswerRow& row = GetParam();
    JxrSaveVals vals{12, 34, 1, 2, 3};
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        // A changed control, so that the read-back is seen whatever the answer.
        gtk_combo_box_set_active(GTK_COMBO_BOX(w.tiling_combo), 1);
        // Has to come last in the script: it closes the dialog, and the controls must have been
        // changed by then.
        row.answer(w);
    };
    EXPECT_EQ(run_dialog(&vals, kRgba, script), row.accepted);
    const JxrSaveVals want{12, 34, 1, 2, 1};
    EXPECT_VALS(vals, want);
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveDialogAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.label); });

// Checks the clean-up in two ways: the dialog object itself is destroyed, and no other visible
// toplevel window stays behind.
TEST_F(SaveDialog, IsGoneOnceSaveDialogReturns) {
    JxrSaveVals vals = kDefaultSaveVals;
    GtkWidget* dialog = nullptr;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        dialog = w.dialog;
        // GObject sets `dialog` to null when the widget is destroyed. The local therefore has to
        // outlive the dialog, and the check after the run reads it without touching freed memory.
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    };
    script.answer = click_cancel;
    EXPECT_FALSE(run_dialog(&vals, kRgb, script));
    EXPECT_EQ(dialog, nullptr) << "the dialog outlived save_dialog";
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        // Looks at visibility and not at the mere existence of a window, as GTK may keep hidden
        // toplevels of its own in the list.
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(l->data)))
            << "a window is left open: " << G_OBJECT_TYPE_NAME(l->data);
    }
    g_list_free(windows);
}

// ---------------------------------------------------------------------------
// Texts, tooltips and layout.

TEST_F(SaveDialog, ScalesHaveTheirLabelsTooltipsRangesAndHelp) {
    // Describes one scale row. `field` is a pointer to a member, so a single loop can run the same
    // checks on both adjustments of whichever JxrSaveWidgets the hook receives.
    struct ScaleText {
        GtkObject* JxrSaveWidgets::*field;
        const char* label;
        guint mnemonic;
        const char* tooltip;
    };
    const ScaleText scales[] = {
        {&JxrSaveWidgets::quality_adj, "_Quality:", GDK_KEY_q,
         "Image quality parameter. The higher the value the better the quality. Choose 100 to "
         "compress the image losslessly."},
        {&JxrSaveWidgets::alpha_quality_adj, "A_lpha quality:", GDK_KEY_l,
         "Alpha channel quality parameter. The higher the value the better the quality. Choose "
         "100 to compress the alpha channel losslessly."},
    };
    JxrSaveVals vals = kDefaultSaveVals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        for (const ScaleText& s : scales) {
            SCOPED_TRACE(s.label);
            // The dot binds tighter than .* does, so this reads as w.*(s.field).
            GtkObject* a = w.*s.field;
            GtkWidget* label = entry_label(a);
            GtkWidget* scale = entry_scale(a);
            GtkWidget* spin = entry_spin(a);
            // The casts and getters below need these exact widget types, so a wrong one stops the
            // checks here instead of causing a row of GTK criticals.
            ASSERT_TRUE(GTK_IS_LABEL(label));
            ASSERT_TRUE(GTK_IS_SCALE(scale));
            ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin));
            EXPECT_EQ(text_or_null(gtk_label_get_label(GTK_LABEL(label))), s.label);
            // GTK derives the key from the letter after the underscore and in lower case:
            // "_Quality:" gives q and "A_lpha quality:" gives l.
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)), s.mnemonic);
            EXPECT_EQ(tooltip(scale), s.tooltip);
            EXPECT_EQ(tooltip(spin), s.tooltip);
            // libgimp stores a widget's help id as object data under the GIMP_HELP_ID quark, so it
            // is read back from there.
            EXPECT_EQ(text_or_null(static_cast<const gchar*>(
                          g_object_get_qdata(G_OBJECT(scale), GIMP_HELP_ID))),
                      "file-jxr-save-quality");
            // Constrained: the scale and the spin button share one adjustment.
            // The scale keeps an adjustment of its own in step with this one.
            EXPECT_EQ(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spin)), adj(a));
            // With two adjustments in play the limits are checked on both; a wider range on the
            // scale alone would let it be dragged past what the record accepts.
            GtkAdjustment* scale_adj = gtk_range_get_adjustment(GTK_RANGE(scale));
            EXPECT_EQ(gtk_adjustment_get_lower(scale_adj), 0.0);
            EXPECT_EQ(gtk_adjustment_get_upper(scale_adj), 100.0);
            EXPECT_EQ(gtk_adjustment_get_lower(adj(a)), 0.0);
            EXPECT_EQ(gtk_adjustment_get_upper(adj(a)), 100.0);
            EXPECT_EQ(gtk_adjustment_get_step_increment(adj(a)), 1.0);
            EXPECT_EQ(gtk_adjustment_get_page_increment(adj(a)), 10.0);
            // A range can be dragged up to its upper limit minus the page size, so this has to be
            // 0 for the scale to reach 100.
            EXPECT_EQ(gtk_adjustment_get_page_size(adj(a)), 0.0);
            EXPECT_EQ(gtk_scale_get_digits(GTK_SCALE(scale)), 0);
            EXPECT_EQ(gtk_spin_button_get_digits(GTK_SPIN_BUTTON(spin)), 0u);
            gint width = 0;
            gtk_widget_get_size_request(scale, &width, nullptr);
            EXPECT_EQ(width, 125);
            EXPECT_EQ(gtk_widget_get_parent(label), w.scale_table);
        }
    };
    script.answer = click_cancel;
    EXPECT_FALSE(run_dialog(&vals, kRgba, script));
}

TEST_F(SaveDialog, AdvancedOptionsHaveTheirLabelsItemsAndTooltips) {
    // Describes one row of the advanced options, with pointers to members for its label and combo,
    // in the same way as ScaleText. `items` points at one of the shared lists above, so the
    // wording and its order are stated in one place.
    struct ComboText {
        GtkWidget* JxrSaveWidgets::*label;
        GtkWidget* JxrSaveWidgets::*combo;
        const char* text;
        guint mnemonic;
        const std::vector<std::string>* items;
        const char* tooltip;
    };
    const ComboText combos[] = {
        {&JxrSaveWidgets::overlap_label, &JxrSaveWidgets::overlap_combo, "_Overlap:", GDK_KEY_o,
         &kOverlapItems,
         "Higher levels reduce block artifacts but may introduce blurring and increase decoding "
         "time."},
        {&JxrSaveWidgets::subsampling_label, &JxrSaveWidgets::subsampling_combo,
         "Chroma _subsampling:", GDK_KEY_s, &kSubsamplingItems,
         "4:4:4 usually provides best size/quality tradeoff."},
        {&JxrSaveWidgets::tiling_label, &JxrSaveWidgets::tiling_combo, "_Tiling:", GDK_KEY_t,
         &kTilingItems,
         "Tiling optimizes the image for region decoding and is otherwise not needed."},
    };
    JxrSaveVals vals = kDefaultSaveVals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        for (const ComboText& c : combos) {
            SCOPED_TRACE(c.text);
            GtkWidget* label = w.*c.label;
            GtkWidget* combo = w.*c.combo;
            ASSERT_TRUE(GTK_IS_LABEL(label));
            ASSERT_TRUE(GTK_IS_COMBO_BOX(combo));
            EXPECT_EQ(text_or_null(gtk_label_get_label(GTK_LABEL(label))), c.text);
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)), c.mnemonic);
            // The mnemonic belongs to the label but must lead to the combo beside it; without this
            // link Alt and the letter would do nothing useful.
            EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(label)), combo);
            // Starting from -1, which is no valid alignment, shows a getter that wrote nothing.
            // The expected 0 and 0.5 mean left-aligned and vertically centred.
            gfloat x = -1, y = -1;
            gtk_misc_get_alignment(GTK_MISC(label), &x, &y);
            EXPECT_EQ(x, 0.0f);
            EXPECT_EQ(y, 0.5f);
            EXPECT_EQ(combo_items(combo), *c.items);
            EXPECT_EQ(tooltip(combo), c.tooltip);
            EXPECT_EQ(tooltip(label), "<null>") << "the labels carry no tooltip";
        }

        GtkWidget* title = gtk_expander_get_label_widget(GTK_EXPANDER(w.expander));
        ASSERT_TRUE(GTK_IS_LABEL(title));
        // get_label returns the source text with its markup and underscore, get_text what the user
        // sees. Comparing both shows that the markup and the mnemonic were parsed and not
        // displayed literally.
        EXPECT_EQ(text_or_null(gtk_label_get_label(GTK_LABEL(title))),
                  "<b>_Advanced Options</b>");
        EXPECT_EQ(text_or_null(gtk_label_get_text(GTK_LABEL(title))), "Advanced Options");
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(title)), GDK_KEY_a);
        EXPECT_TRUE(gtk_expander_get_use_markup(GTK_EXPANDER(w.expander)));
        // Looks at the attributes of the laid-out text, because the use-markup flag alone does not
        // prove that the bold style reached the label. The layout and its list belong to the label
        // and are not freed here.
        PangoAttrList* attrs = pango_layout_get_attributes(gtk_label_get_layout(GTK_LABEL(title)));
        ASSERT_NE(attrs, nullptr) << "the title has no markup applied";
        // A new iterator stands on the first stretch of text, which is enough as the bold tag
        // encloses the whole title. It is owned here and destroyed below.
        PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
        const auto* weight = reinterpret_cast<PangoAttrInt*>(
            pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT));
        ASSERT_NE(weight, nullptr) << "the title is not bold";
        EXPECT_EQ(weight->value, PANGO_WEIGHT_BOLD);
        pango_attr_iterator_destroy(it);

        EXPECT_EQ(text_or_null(gtk_label_get_text(GTK_LABEL(w.hint_label))),
                  "A value of 100 guarantees lossless compression.");
        gfloat x = -1, y = -1;
        gtk_misc_get_alignment(GTK_MISC(w.hint_label), &x, &y);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.5f);

        EXPECT_EQ(text_or_null(gtk_button_get_label(GTK_BUTTON(w.defaults_button))),
                  "_Load Defaults");
        // The label is stored with its underscore, so without this flag the button would show
        // "_Load Defaults" literally and have no mnemonic.
        EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(w.defaults_button)));
        EXPECT_EQ(text_or_null(gtk_button_get_label(
                      GTK_BUTTON(response_button(w, GTK_RESPONSE_OK)))),
                  "_Export");
        EXPECT_EQ(text_or_null(gtk_button_get_label(
                      GTK_BUTTON(response_button(w, GTK_RESPONSE_CANCEL)))),
                  "_Cancel");
    };
    script.answer = click_cancel;
    EXPECT_FALSE(run_dialog(&vals, kRgba, script));
}

// How a GtkBox treats one child; filled by packing_in.
struct Packing {
    gboolean expand, fill;
    guint padding;
};

// The pack type is fetched along with the rest but not returned. The order of the widgets is
// checked through children() instead.
Packing packing_in(GtkWidget* box, GtkWidget* child) {
    Packing p{};
    GtkPackType type;
    gtk_box_query_child_packing(GTK_BOX(box), child, &p.expand, &p.fill, &p.padding, &type);
    return p;
}

// Copies the children into a vector, so that one comparison covers their number, identity and
// order. The list cells are owned by the caller and freed, the widgets are not.
std::vector<GtkWidget*> children(GtkWidget* container) {
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    std::vector<GtkWidget*> out;
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

// Walks the nesting from the outside in: the main box, the expander with its frame, then the
// tables and their cells. The answer afterwards opens the expander, since that half of the layout
// is not on screen before.
TEST_F(SaveDialog, WidgetsArePackedInTheirOrder) {
    JxrSaveVals vals = kDefaultSaveVals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        EXPECT_EQ(gtk_widget_get_parent(w.main_box), gimp_export_dialog_get_content_area(w.dialog));
        const Packing main = packing_in(gtk_widget_get_parent(w.main_box), w.main_box);
        EXPECT_TRUE(main.expand && main.fill && main.padding == 0) << "main box packing";
        for (GtkWidget* box : {w.main_box, w.expander_box}) {
            EXPECT_TRUE(GTK_IS_VBOX(box));
            EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), 12);
        }
        EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(w.main_box)), 12u);
        EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(w.expander_box)), 0u);

        // The order from top to bottom with neither a warning nor the extra controls of the full
        // precision dialog, both of which put further widgets into the main box.
        const std::vector<GtkWidget*> order = {w.scale_table, w.hint_label, w.expander,
                                               w.button_table};
        EXPECT_EQ(children(w.main_box), order);
        for (GtkWidget* child : order) {
            const Packing p = packing_in(w.main_box, child);
            EXPECT_FALSE(p.expand || p.fill || p.padding) << G_OBJECT_TYPE_NAME(child);
        }
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(w.expander)), w.expander_box);
        EXPECT_EQ(children(w.expander_box), std::vector<GtkWidget*>{w.frame});
        EXPECT_FALSE(packing_in(w.expander_box, w.frame).expand);
        EXPECT_TRUE(GIMP_IS_FRAME(w.frame));
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(w.frame)), w.options_table);

        // The expected size of each table. The scale table has a column each for label, scale and
        // spin button and one row per quality, which makes 2 rows by 3 columns.
        struct TableShape {
            GtkWidget* table;
            guint rows, columns, row_spacing;
        };
        for (const TableShape& t : {TableShape{w.scale_table, 2, 3, 6},
                                    TableShape{w.options_table, 3, 2, 6},
                                    TableShape{w.button_table, 1, 3, 0}}) {
            guint rows = 0, columns = 0;
            gtk_table_get_size(GTK_TABLE(t.table), &rows, &columns);
            EXPECT_EQ(rows, t.rows);
            EXPECT_EQ(columns, t.columns);
            EXPECT_FALSE(gtk_table_get_homogeneous(GTK_TABLE(t.table)));
            EXPECT_EQ(gtk_table_get_default_col_spacing(GTK_TABLE(t.table)), 6u);
            EXPECT_EQ(gtk_table_get_default_row_spacing(GTK_TABLE(t.table)), t.row_spacing);
        }

        // The expected place of a widget that fills a single cell; its right and bottom edges
        // follow as left + 1 and top + 1.
        struct Cell {
            const char* name;
            GtkWidget* table;
            GtkWidget* child;
            guint left, top;
        };
        const Cell cells[] = {
            {"overlap label", w.options_table, w.overlap_label, 0, 0},
            {"overlap combo", w.options_table, w.overlap_combo, 1, 0},
            {"subsampling label", w.options_table, w.subsampling_label, 0, 1},
            {"subsampling combo", w.options_table, w.subsampling_combo, 1, 1},
            {"tiling label", w.options_table, w.tiling_label, 0, 2},
            {"tiling combo", w.options_table, w.tiling_combo, 1, 2},
            {"Load Defaults", w.button_table, w.defaults_button, 0, 0},
        };
        for (const Cell& c : cells) {
            SCOPED_TRACE(c.name);
            // Must hold before the query below, since the attach properties exist only between a
            // table and its own child.
            ASSERT_EQ(gtk_widget_get_parent(c.child), c.table);
            guint left, right, top, bottom, xpad, ypad;
            GtkAttachOptions xopt, yopt;
            // Reads pairs of property name and address up to the closing null. GTK writes through
            // these pointers, so each variable needs exactly the type of its property.
            gtk_container_child_get(GTK_CONTAINER(c.table), c.child, "left-attach", &left,
                                    "right-attach", &right, "top-attach", &top, "bottom-attach",
                                    &bottom, "x-options", &xopt, "y-options", &yopt, "x-padding",
                                    &xpad, "y-padding", &ypad, nullptr);
            EXPECT_EQ(left, c.left);
            EXPECT_EQ(right, c.left + 1);
            EXPECT_EQ(top, c.top);
            EXPECT_EQ(bottom, c.top + 1);
            EXPECT_EQ(xopt, GTK_FILL);
            EXPECT_EQ(yopt, GtkAttachOptions(0));
            EXPECT_EQ(xpad, 0u);
            EXPECT_EQ(ypad, 0u);
        }

        // Everything the dialog built is on show once it opens (the advanced
        // options only once the expander is opened).
        for (GtkWidget* widget : {w.main_box, w.scale_table, w.hint_label, w.expander,
                                  w.button_table, w.defaults_button}) {
            // Mapped means really on screen, which requires the parents to be shown as well. The
            // options below are expected to be visible but not mapped: they are marked for
            // showing, and the collapsed expander holds them back.
            EXPECT_TRUE(gtk_widget_get_mapped(widget)) << G_OBJECT_TYPE_NAME(widget);
        }
        for (GtkWidget* widget : {w.expander_box, w.frame, w.options_table, w.overlap_combo,
                                  w.subsampling_combo, w.tiling_combo}) {
            EXPECT_TRUE(gtk_widget_get_visible(widget)) << G_OBJECT_TYPE_NAME(widget);
            EXPECT_FALSE(gtk_widget_get_mapped(widget)) << "advanced options shown collapsed";
        }
    };
    script.answer = [](JxrSaveWidgets& w) {
        // Opening the expander shows the options (after its short animation).
        gtk_expander_set_expanded(GTK_EXPANDER(w.expander), TRUE);
        // The animation runs on main loop timeouts, so the loop has to turn before the options can
        // be mapped.
        EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w.tiling_combo) != FALSE; }));
        click_cancel(w);
    };
    EXPECT_FALSE(run_dialog(&vals, kRgba, script));
}

// ---------------------------------------------------------------------------
// The dialog of "file-jxr-save-full-precision": the same controls and a
// "Sample format" row under the alpha quality.

const std::vector<std::string> kSampleFormatItems = {"As the image", "8-bit", "16-bit integer",
                                                     "Half float", "Float"};

// Overload for the larger record, with the nested codec settings printed by the one above. The
// failure messages of EXPECT_FULL_VALS use it.
std::string str(const JxrFullPrecisionVals& v) {
    return str(v.codec) + " sample format " + std::to_string(v.sample_format) + " exif " +
           std::to_string(v.save_exif) + " xmp " + std::to_string(v.save_xmp) + " profile " +
           std::to_string(v.save_profile);
}

// Compares member by member and leaves the codec part to the other overload. A field added to
// JxrFullPrecisionVals has to be added here and in str() too, or a difference in it goes unseen.
bool same(const JxrFullPrecisionVals& a, const JxrFullPrecisionVals& b) {
    return same(a.codec, b.codec) && a.sample_format == b.sample_format &&
           a.save_exif == b.save_exif && a.save_xmp == b.save_xmp &&
           a.save_profile == b.save_profile;
}

// Turns the toggle state into the 0 or 1 that the record stores for a box.
int32_t checked(GtkWidget* check) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
}

// The counterpart of shown() for the full precision dialog. It reads the format combo and the
// three boxes, so it cannot be used on the plain dialog, where the combo is null.
JxrFullPrecisionVals shown_full(const JxrSaveWidgets& w) {
    return {shown(w), gtk_combo_box_get_active(GTK_COMBO_BOX(w.sample_format_combo)),
            checked(w.save_exif_check), checked(w.save_xmp_check), checked(w.save_profile_check)};
}

#define EXPECT_FULL_VALS(actual, expected) \
    EXPECT_TRUE(same(actual, expected)) << "got " << str(actual) << ", want " << str(expected)

// Both dialogs fill the same JxrSaveWidgets, and a null pointer is how a script can tell that a
// row was not built.
TEST_F(SaveDialog, PlainDialogHasNoSampleFormatRow) {
    JxrSaveVals vals = kDefaultSaveVals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        EXPECT_EQ(w.sample_format_label, nullptr);
        EXPECT_EQ(w.sample_format_combo, nullptr);
    };
    script.answer = click_cancel;
    EXPECT_FALSE(run_dialog(&vals, kRgba, script));
}

// The notice of an image deeper than the 8 bits this dialog writes.
TEST_F(SaveDialog, WarningSitsAboveLoadDefaultsWithAWarningIcon) {
    // Values away from the defaults show that the warning is only a notice: after Export the
    // record comes back exactly as it went in.
    JxrSaveVals vals{61, 100, 2, 1, 1};
    const JxrSaveVals given = vals;
    const std::string warning = "Deeper than the file: a warning for this case.";
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        ASSERT_NE(w.warning_box, nullptr);
        const std::vector<GtkWidget*> order = children(w.main_box);
        // size() is unsigned, so with fewer than two children the subtraction below would wrap
        // round and index far outside the vector.
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order[order.size() - 2], w.warning_box) << "not right above Load Defaults' row";
        EXPECT_EQ(order.back(), w.button_table);
        EXPECT_EQ(children(w.warning_box), (std::vector<GtkWidget*>{w.warning_icon, w.warning_label}));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.warning_label)), warning.c_str());
        EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(w.warning_label)));
        gchar* stock = nullptr;
        // The stock id returned here belongs to the image widget, so it is not freed.
        gtk_image_get_stock(GTK_IMAGE(w.warning_icon), &stock, nullptr);
        EXPECT_STREQ(stock, GTK_STOCK_DIALOG_WARNING);
        EXPECT_TRUE(gtk_widget_get_visible(w.warning_label) && gtk_widget_get_visible(w.warning_icon));
    };
    script.answer = click_export;
    // Calls run_dialog_with directly, because run_dialog has no way to pass a warning. FALSE and
    // TRUE are the flags of kRgb.
    EXPECT_TRUE(run_dialog_with(
        [&] { return save_dialog(&vals, FALSE, TRUE, warning.c_str()); }, script));
    EXPECT_VALS(vals, given);
}

// The opposite of the case above: without a text no box is built at all, and the row of Load
// Defaults still closes the main box.
TEST_F(SaveDialog, NoWarningWithoutOne) {
    JxrSaveVals vals = kDefaultSaveVals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        EXPECT_EQ(w.warning_box, nullptr);
        EXPECT_EQ(w.warning_label, nullptr);
        EXPECT_EQ(children(w.main_box).back(), w.button_table);
    };
    script.answer = click_cancel;
    EXPECT_FALSE(run_dialog(&vals, kRgb, script));
}

struct FullOpeningRow {
    const char* label;
    JxrFullPrecisionVals vals;
    Flags flags;
};
PRINTS_AS_LABEL(FullOpeningRow)

const FullOpeningRow kFullOpenings[] = {
    {"as_the_image_rgba", {{90, 100, 0, 3, 0}, 0}, kRgba},
    {"eight_bit_rgb", {{37, 63, 1, 2, 2}, 1, 0, 1, 0}, kRgb},
    {"sixteen_bit_grey", {{5, 44, 3, 0, 3}, 2, 1, 0, 1}, kGreyOrBilevel},
    {"boxes_off", {{90, 100, 0, 3, 0}, 0, 0, 0, 0}, kRgb},
    {"half_rgba", {{100, 100, 0, 3, 0}, 3}, kRgba},
    {"float_grey", {{0, 0, 2, 1, 1}, 4}, kGreyOrBilevel},
};

class FullPrecisionDialogOpening : public SaveDialog,
                                   public ::testing::WithParamInterface<FullOpeningRow> {};

// The larger counterpart of the plain opening case. In the row float_grey the stored 4:2:0
// survives together with the float format, as the switch to 4:4:4 concerns colour images.
TEST_P(FullPrecisionDialogOpening, ShowsTheRecordAndExportWithoutChangeHandsItBack) {
    const FullOpeningRow& row = GetParam();
    JxrFullPrecisionVals vals = row.vals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        // shown_full reads this combo, so the case stops here if the row was not built.
        ASSERT_NE(w.sample_format_combo, nullptr);
        EXPECT_FULL_VALS(shown_full(w), row.vals);
        EXPECT_EQ(active_item(w.sample_format_combo),
                  kSampleFormatItems[static_cast<size_t>(row.vals.sample_format)]);
        EXPECT_EQ(text_or_null(gtk_window_get_title(GTK_WINDOW(w.dialog))),
                  "Export Image as JPEG XR (full precision)");
        EXPECT_TRUE(gtk_widget_is_sensitive(w.sample_format_combo));
        // The choice of format does not depend on the kind of image, while subsampling is still
        // greyed out without colour, even though its value is kept.
        EXPECT_EQ(gtk_widget_get_sensitive(w.subsampling_combo), row.flags.is_colour);
    };
    script.answer = click_export;
    EXPECT_TRUE(run_full_precision_dialog(&vals, row.flags, script));
    EXPECT_FULL_VALS(vals, row.vals);
}

INSTANTIATE_TEST_SUITE_P(Records, FullPrecisionDialogOpening, ::testing::ValuesIn(kFullOpenings),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveDialog, SampleFormatRowSitsUnderTheAlphaQualityWithItsLabelAndItems) {
    JxrFullPrecisionVals vals = kDefaultFullPrecisionVals;
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        ASSERT_TRUE(GTK_IS_LABEL(w.sample_format_label));
        ASSERT_TRUE(GTK_IS_COMBO_BOX(w.sample_format_combo));
        EXPECT_EQ(text_or_null(gtk_label_get_label(GTK_LABEL(w.sample_format_label))),
                  "_Sample format:");
        EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(w.sample_format_label)), GDK_KEY_s);
        EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(w.sample_format_label)),
                  w.sample_format_combo);
        EXPECT_EQ(combo_items(w.sample_format_combo), kSampleFormatItems);
        // Only the presence of a tooltip is required here; its wording is left open.
        EXPECT_NE(tooltip(w.sample_format_combo), "<null>");
        guint rows = 0, columns = 0;
        gtk_table_get_size(GTK_TABLE(w.scale_table), &rows, &columns);
        // One row more than in the plain dialog. The added row comes last, at index 2, below alpha
        // quality at index 1.
        EXPECT_EQ(rows, 3u);
        EXPECT_EQ(columns, 3u);
        struct Cell {
            GtkWidget* child;
            guint left, top;
        };
        for (const Cell& c : {Cell{entry_label(w.alpha_quality_adj), 0, 1},
                              Cell{w.sample_format_label, 0, 2},
                              Cell{w.sample_format_combo, 1, 2}}) {
            ASSERT_EQ(gtk_widget_get_parent(c.child), w.scale_table);
            // 99 lies outside the table, so a value that was not filled in cannot pass for a valid
            // position.
            guint left = 99, top = 99;
            gtk_container_child_get(GTK_CONTAINER(w.scale_table), c.child, "left-attach", &left,
                                    "top-attach", &top, nullptr);
            EXPECT_EQ(left, c.left) << G_OBJECT_TYPE_NAME(c.child);
            EXPECT_EQ(top, c.top) << G_OBJECT_TYPE_NAME(c.child);
        }
        // Unlike the advanced options, the format sits outside the expander and has to be on
        // screen as soon as the dialog opens.
        EXPECT_TRUE(gtk_widget_get_mapped(w.sample_format_combo))
            << "the sample format is not on show";
    };
    script.answer = click_cancel;
    EXPECT_FALSE(run_full_precision_dialog(&vals, kRgba, script));
}

struct FullDefaultsRow {
    const char* label;
    Then then;
};
PRINTS_AS_LABEL(FullDefaultsRow)

const FullDefaultsRow kFullDefaults[] = {{"export", Then::kExport}, {"cancel", Then::kCancel}};

class FullPrecisionDialogDefaults : public SaveDialog,
                                    public ::testing::WithParamInterface<FullDefaultsRow> {};

// Runs once with Export and once with Cancel. As in the plain dialog, the record changes on
// closing in both cases, here from format 4 back to 0, and the return value alone tells them
// apart.
TEST_P(FullPrecisionDialogDefaults, LoadDefaultsPutsTheSampleFormatBackToAsTheImage) {
    const JxrFullPrecisionVals start{{3, 7, 3, 0, 2}, 4};
    JxrFullPrecisionVals vals = start;
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        gtk_button_clicked(GTK_BUTTON(w.defaults_button));
        EXPECT_EQ(active_item(w.sample_format_combo), "As the image");
        EXPECT_FULL_VALS(shown_full(w), kDefaultFullPrecisionVals);
        EXPECT_FULL_VALS(vals, start);  // only the controls changed so far
        if (GetParam().then == Then::kExport) {
            click_export(w);
        } else {
            click_cancel(w);
        }
    };
    EXPECT_EQ(run_full_precision_dialog(&vals, kRgba, script), GetParam().then == Then::kExport);
    EXPECT_FULL_VALS(vals, kDefaultFullPrecisionVals);
}

INSTANTIATE_TEST_SUITE_P(Then, FullPrecisionDialogDefaults, ::testing::ValuesIn(kFullDefaults),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveDialog, LoadDefaultsPutsTheBoxesBackToTheGivenDefaults) {
    // Preferences with Exif and the profile on, XMP off; the record the opposite.
    const JxrFullPrecisionVals defaults{kDefaultSaveVals, 0, 1, 0, 1};
    // Each box starts opposite to the defaults passed in: Exif 0 to 1, XMP 1 to 0, profile 0 to 1.
    // A button that restored fixed values or set all the boxes alike would fail on at least one of
    // them.
    JxrFullPrecisionVals vals{{3, 7, 3, 0, 2}, 4, 0, 1, 0};
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        gtk_button_clicked(GTK_BUTTON(w.defaults_button));
        EXPECT_FULL_VALS(shown_full(w), defaults);
        click_export(w);
    };
    EXPECT_TRUE(run_full_precision_dialog(&vals, kRgba, script, defaults));
    EXPECT_FULL_VALS(vals, defaults);
}

// Ties a check box to its field in the record: `check` picks the widget and `field` the value its
// toggle has to change.
struct BoxRow {
    const char* label;
    GtkWidget* JxrSaveWidgets::*check;
    const char* text;
    guint mnemonic;
    int32_t JxrFullPrecisionVals::*field;
};
PRINTS_AS_LABEL(BoxRow)

const BoxRow kBoxes[] = {
    {"exif", &JxrSaveWidgets::save_exif_check, "Save Exi_f data", GDK_KEY_f,
     &JxrFullPrecisionVals::save_exif},
    {"xmp", &JxrSaveWidgets::save_xmp_check, "Save _XMP data", GDK_KEY_x,
     &JxrFullPrecisionVals::save_xmp},
    {"profile", &JxrSaveWidgets::save_profile_check, "Save color _profile", GDK_KEY_p,
     &JxrFullPrecisionVals::save_profile},
};

class FullPrecisionDialogBox : public SaveDialog, public ::testing::WithParamInterface<BoxRow> {};

// Toggles one box by keyboard and checks that its own field changes and the other two do not. Both
// starting states are run, so switching on and switching off are each covered.
TEST_P(FullPrecisionDialogBox, HasItsLabelAndMnemonicAndItsToggleIsHandedBack) {
    const BoxRow& row = GetParam();
    for (const int32_t start : {0, 1}) {
        // All three boxes start alike, so a toggle that reached the wrong box, or a read-back with
        // two fields swapped, shows up as a difference from `want`.
        JxrFullPrecisionVals vals{{12, 34, 1, 2, 3}, 2, start, start, start};
        Script script;
        script.before = [&](JxrSaveWidgets& w) {
            GtkWidget* check = w.*row.check;
            ASSERT_TRUE(GTK_IS_CHECK_BUTTON(check));
            EXPECT_EQ(gtk_widget_get_parent(check), w.main_box);
            EXPECT_TRUE(gtk_widget_get_mapped(check)) << "the box is not on show";
            EXPECT_EQ(text_or_null(gtk_button_get_label(GTK_BUTTON(check))), row.text);
            // The mnemonic is kept by the label that the check button creates inside itself, not
            // by the button.
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(check));
            ASSERT_TRUE(GTK_IS_LABEL(label));
            EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)), row.mnemonic);
            EXPECT_EQ(checked(check), start);
        };
        script.answer = [&](JxrSaveWidgets& w) {
            // Alt and the mnemonic, as a user toggles it.
            press_key(w, row.mnemonic, GDK_MOD1_MASK);
            // The toggle follows the key press with a delay, just as for Load Defaults, so the
            // loop runs until the box has flipped.
            EXPECT_TRUE(pump_until([&] { return checked(w.*row.check) == 1 - start; }))
                << "Alt+" << gdk_keyval_name(row.mnemonic) << " did not toggle it";
            click_export(w);
        };
        EXPECT_TRUE(run_full_precision_dialog(&vals, kRgb, script));
        JxrFullPrecisionVals want{{12, 34, 1, 2, 3}, 2, start, start, start};
        // The one difference expected. Starting from 1, the row "xmp" has to end with Exif 1, XMP
        // 0 and profile 1.
        want.*row.field = 1 - start;
        EXPECT_FULL_VALS(vals, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, FullPrecisionDialogBox, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.label); });

// A format to choose, as an index into kSampleFormatItems, and the way the dialog is then closed.
struct ChoiceRow {
    const char* label;
    gint choice;
    void (*answer)(JxrSaveWidgets&);
    gboolean accepted;
};
PRINTS_AS_LABEL(ChoiceRow)

const ChoiceRow kChoices[] = {
    {"half_then_export", 3, click_export, TRUE},
    {"float_then_export", 4, click_export, TRUE},
    {"eight_bit_then_cancel", 1, click_cancel, FALSE},
    {"sixteen_bit_then_escape",
     2, [](JxrSaveWidgets& w) { press_key(w, GDK_KEY_Escape, GdkModifierType(0)); }, FALSE},
};

class FullPrecisionDialogChoice : public SaveDialog,
                                  public ::testing::WithParamInterface<ChoiceRow> {};

// The chosen format comes back after a cancel as well. For colour images it may also change the
// subsampling, which starts at 2 here: choice 1 or 2 leaves it alone, choice 3 or 4 turns it into
// 3.
TEST_P(FullPrecisionDialogChoice, HandsTheChosenFormatBackAndOnlyExportAccepts) {
    const ChoiceRow& row = GetParam();
    JxrFullPrecisionVals vals{{12, 34, 1, 2, 3}, 0};
    Script script;
    script.answer = [&](JxrSaveWidgets& w) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(w.sample_format_combo), row.choice);
        row.answer(w);
    };
    EXPECT_EQ(run_full_precision_dialog(&vals, kRgb, script), row.accepted);
    JxrFullPrecisionVals want{{12, 34, 1, 2, 3}, row.choice};
    // Half and float colour is coded 4:4:4 only: the 4:2:2 shown gives way.
    if (row.choice >= 3) want.codec.subsampling = 3;
    EXPECT_FULL_VALS(vals, want);
}

INSTANTIATE_TEST_SUITE_P(Choices, FullPrecisionDialogChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.label); });

// What the dialog says quality 100 does, and the subsampling it offers,
// follow the format chosen: "As the image" is the image's own depth.
struct FormatRow {
    // The format in effect follows from two fields: `component` if sample_format is 0, otherwise
    // sample_format whatever the image is. So U8 with 4 behaves as float, and Float with 2 as
    // 16-bit integer.
    const char* label;
    SampleType component;
    gint sample_format;
    // Not implied by the next field: half float is lossless at quality 100 and still cannot be
    // subsampled.
    bool lossless;   // the hint and tooltips promise it
    bool subsampled; // 4:2:0 stays chosen
};
PRINTS_AS_LABEL(FormatRow)

const FormatRow kFormats[] = {
    {"u8_as_the_image", SampleType::U8, 0, true, true},
    {"u16_as_the_image", SampleType::U16, 0, true, true},
    {"half_as_the_image", SampleType::Half, 0, true, false},
    {"double_as_the_image", SampleType::Double, 0, false, false},
    {"u8_as_float", SampleType::U8, 4, false, false},
    {"float_as_16_bit", SampleType::Float, 2, true, true},
    {"u32_as_half", SampleType::U32, 3, true, false},
};

class FullPrecisionDialogFormat : public SaveDialog,
                                  public ::testing::WithParamInterface<FormatRow> {};

// Tests the texts and the subsampling twice, once as set up on opening and once after the format
// was changed in the open dialog, as either path could miss an update.
TEST_P(FullPrecisionDialogFormat, HintTooltipsAndSubsamplingFollowIt) {
    const FormatRow& row = GetParam();
    // Built from the coder's own constant, so the expected text moves with the precision that is
    // really kept. The trailing " of" ties the number to its phrase and keeps it from matching
    // some other number.
    const std::string bits = std::to_string(kFullPrecisionFloat.mantissa_bits) + " of";
    // Reads the hint and both tooltips afresh on each call, as they change while the dialog is
    // open. Exactly one of two things may appear in each: the word "lossless" or the number of
    // bits kept.
    const auto check_texts = [&](JxrSaveWidgets& w, bool lossless) {
        const std::string hint = text_or_null(gtk_label_get_text(GTK_LABEL(w.hint_label)));
        const std::string tips[] = {tooltip(entry_scale(w.quality_adj)),
                                    tooltip(entry_scale(w.alpha_quality_adj))};
        EXPECT_EQ(hint.find("lossless") != std::string::npos, lossless) << hint;
        EXPECT_EQ(hint.find(bits) != std::string::npos, !lossless) << hint;
        for (const std::string& tip : tips) {
            EXPECT_EQ(tip.find("lossless") != std::string::npos, lossless) << tip;
            EXPECT_EQ(tip.find(bits) != std::string::npos, !lossless) << tip;
        }
    };
    // Opened on the format with 4:2:0 stored; then switched to 8-bit and back.
    JxrFullPrecisionVals vals{{50, 50, 0, 1, 0}, row.sample_format};
    Script script;
    script.before = [&](JxrSaveWidgets& w) {
        check_texts(w, row.lossless);
        // The record asks for 4:2:0, index 1. A format that cannot be subsampled has to show
        // 4:4:4, index 3, from the start.
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(w.subsampling_combo)),
                  row.subsampled ? 1 : 3);
    };
    script.answer = [&](JxrSaveWidgets& w) {
        // 8-bit promises lossless for every row, so for a lossy one such as u8_as_float the texts
        // have to change here and change back with the next switch.
        gtk_combo_box_set_active(GTK_COMBO_BOX(w.sample_format_combo), 1);
        check_texts(w, true);
        gtk_combo_box_set_active(GTK_COMBO_BOX(w.sample_format_combo), row.sample_format);
        check_texts(w, row.lossless);
        click_export(w);
    };
    EXPECT_TRUE(run_full_precision_dialog(&vals, kRgba, script, kDefaultFullPrecisionVals,
                                          row.component));
    // The value after the detour through 8-bit: u16_as_the_image still has its 1, while
    // u8_as_float ends on 3.
    EXPECT_EQ(vals.codec.subsampling, row.subsampled ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullPrecisionDialogFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

// GTK is set up before GoogleTest so that each can take its own options out of argv, and the log
// handler is in place before the first case runs.
int main(int argc, char** argv) {
    // Listing the cases needs no display.
    for (int i = 1; i < argc; ++i) {
        // 18 is the length of the option's name, so a form with a value after it, such as "=1",
        // matches too.
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            // With this option GoogleTest prints the names and runs no case, so nothing here
            // touches GTK and a build machine without a display can still list them.
            return RUN_ALL_TESTS();
        }
    }
    // Unlike gtk_init, which ends the program itself, this reports a missing display, so the
    // message can say how to run the tests.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run these tests through run_with_xvfb.sh\n");
        return 1;
    }
    // Applies to every log domain without a handler of its own, so messages from GTK, GDK, GObject
    // and libgimp all reach the case that caused them.
    g_log_set_default_handler(record_message, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
