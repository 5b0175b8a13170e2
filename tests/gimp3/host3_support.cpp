// SPDX-License-Identifier: GPL-3.0-or-later
// The GIMP 3 harness: PDB calls by named arguments, images, stored values and folders.
#include "gimp3/host3_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixtures/run_program.h"
#include "shell/gexiv2_compat.h"

namespace {

// Owns an initialised GValue for one scope, so the early returns in PdbArg::apply still unset it
// and release the string or object inside. Copying is deleted because a second holder would unset
// the same contents twice. The type is fixed at construction, and later setters must match it.
struct GValueHolder {
    GValue value = G_VALUE_INIT;
    explicit GValueHolder(GType type) { g_value_init(&value, type); }
    GValueHolder(const GValueHolder&) = delete;
    GValueHolder& operator=(const GValueHolder&) = delete;
    ~GValueHolder() { g_value_unset(&value); }
};

// Pass &holder.error to a GLib call, which fills it on failure; the destructor frees it. message()
// also copes with a failure that set no error, as when image_last_values has no config to read
// into.
struct GErrorHolder {
    GError* error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() { g_clear_error(&error); }
    std::string message() const { return error ? error->message : "unknown error"; }
};

// Takes ownership of a string GLib allocated and frees it with g_free, which accepts null. Code
// that reads text must still check for null where the call can return it.
struct GCharHolder {
    gchar* text;
    explicit GCharHolder(gchar* t) : text(t) {}
    GCharHolder(const GCharHolder&) = delete;
    GCharHolder& operator=(const GCharHolder&) = delete;
    ~GCharHolder() { g_free(text); }
};

// An unset variable and one set to nothing look the same to callers. The check is needed because
// building a std::string from a null pointer is undefined.
std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Sets `value` (initialised to the argument's type) from the enum's nick or name.
bool set_enum_from_text(GValue* value, const std::string& text) {
    // The reference keeps the enum class, and the GEnumValue entries inside it, alive during the
    // lookup. The value is therefore copied out before the unref, and afterwards the pointer is
    // only compared with null. When no entry matches, the GValue keeps its initial content.
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(G_VALUE_TYPE(value)));
    const GEnumValue* found = g_enum_get_value_by_nick(klass, text.c_str());
    if (!found) found = g_enum_get_value_by_name(klass, text.c_str());
    if (found) g_value_set_enum(value, found->value);
    g_type_class_unref(klass);
    return found != nullptr;
}

// Looks at the fundamental type, so a type derived from a number counts too. Enums and booleans
// have fundamentals of their own and fall to the default, which is why apply handles them
// separately.
bool is_number_type(GType type) {
    switch (G_TYPE_FUNDAMENTAL(type)) {
        case G_TYPE_CHAR: case G_TYPE_UCHAR: case G_TYPE_INT: case G_TYPE_UINT:
        case G_TYPE_LONG: case G_TYPE_ULONG: case G_TYPE_INT64: case G_TYPE_UINT64:
        case G_TYPE_FLOAT: case G_TYPE_DOUBLE:
            return true;
        default:
            return false;
    }
}

// Storing, reading and forgetting the last values all take the path from here, so they stay in
// step on one file per procedure.
std::string last_values_path(const std::string& procedure) {
    // libgimp names the file after the type of the config a run gets.
    return profile_dir() + "/plug-in-settings/GimpProcedureConfigRun-" + procedure + ".last";
}

// Gives null for a procedure the host does not know, so callers must check before using the
// config. The config starts with the procedure's default values.
ConfigPtr new_config(const std::string& procedure) {
    GimpProcedure* proc = gimp_pdb_lookup_procedure(gimp_get_pdb(), procedure.c_str());
    return ConfigPtr(proc ? gimp_procedure_create_config(proc) : nullptr);
}

// Indexed layers hold palette indices instead of colours, so make_image turns them away and
// make_pattern_image builds them along another path.
bool is_indexed(const ImageKind& kind) { return kind.base == GIMP_INDEXED; }

}  // namespace

// ---- Folders and files ----------------------------------------------------

std::string case_dir() {
    // Parameterised tests have slashes in both the suite and the test name, and these would become
    // nested folders. So PeakMemory3/SpecialFiles3 with TheHostRefusesThemAsTheyAre/load becomes
    // PeakMemory3_SpecialFiles3.TheHostRefusesThemAsTheyAre_load. Calls made while no test runs
    // share the folder "outside".
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
    std::replace(name.begin(), name.end(), '/', '_');
    std::string root = env_or_empty("JXR_TEST_WORKDIR");
    if (root.empty()) root = g_get_tmp_dir();
    // The session's work folder starts empty, and each case's name is its own.
    const std::string dir = root + "/" + name;
    // An existing folder is no error here, so a case can ask for its folder as often as it likes
    // and gets the same one.
    g_mkdir_with_parents(dir.c_str(), 0755);
    return dir;
}

// Creates the case's folder as a side effect through case_dir, so the returned path can be written
// to at once. The file itself is not created.
std::string work_path(const std::string& name) { return case_dir() + "/" + name; }

std::string profile_dir() { return env_or_empty("GIMP3_DIRECTORY"); }

std::string host_log() {
    const std::string log = env_or_empty("JXR_TEST_HOST_LOG");
    return log.empty() ? "" : read_file(log);
}

// Messages reach the log through another process, so reading it straight away could miss the
// latest ones. A numbered mark is sent after them and the log is read again until the mark shows
// up, by which time what was logged before it is there too. The counter keeps a mark from an
// earlier call from ending the wait early.
std::string host_log_now() {
    static int count = 0;
    const std::string mark = "host-log-mark-" + std::to_string(++count);
    gimp_message(mark.c_str());
    std::string out;
    for (int i = 0; i < 200 && (out = host_log()).find(mark) == std::string::npos; ++i)
        g_usleep(10000);
    // After 200 tries 10 ms apart, about two seconds, the wait ends without a failure and the log
    // is returned as last read, perhaps without the mark.
    return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush comes before the check because a small write may sit in the stream's buffer, where
    // a full disk would not show yet. A failed open also ends up false here, since the stream
    // keeps its error state.
    return static_cast<bool>(out.flush());
}

// lstat looks at the name itself and does not follow links, so a symbolic link counts as existing
// even when its target does not.
bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool run_command(const std::vector<std::string>& argv, std::string* output) {
    return run_program(argv, output);
}

// ---- PDB calls ------------------------------------------------------------

PdbArg::PdbArg(std::string name, int value)
    : name_(std::move(name)), kind_(Kind::Integer), integer_(value) {}
PdbArg::PdbArg(std::string name, double value)
    : name_(std::move(name)), kind_(Kind::Real), real_(value) {}
// Shares integer_ with the int constructor, as 0 or 1; kind_ tells them apart, and apply accepts
// this kind for boolean arguments only.
PdbArg::PdbArg(std::string name, bool value)
    : name_(std::move(name)), kind_(Kind::Boolean), integer_(value ? 1 : 0) {}
// Without this overload a string literal would choose the bool constructor, because the built-in
// conversion from pointer to bool ranks above the one to std::string. A null pointer becomes empty
// text.
PdbArg::PdbArg(std::string name, const char* value)
    : name_(std::move(name)), kind_(Kind::Text), text_(value ? value : "") {}
PdbArg::PdbArg(std::string name, std::string value)
    : name_(std::move(name)), kind_(Kind::Text), text_(std::move(value)) {}
// The image, drawable and layer structs are unrelated types to C++, so each has its own overload.
// A pointer type without one would silently turn into a bool argument.
PdbArg::PdbArg(std::string name, GimpImage* value)
    : name_(std::move(name)), kind_(Kind::Object), object_(G_OBJECT(value)) {}
PdbArg::PdbArg(std::string name, GimpDrawable* value)
    : name_(std::move(name)), kind_(Kind::Object), object_(G_OBJECT(value)) {}
PdbArg::PdbArg(std::string name, GimpLayer* value)
    : name_(std::move(name)), kind_(Kind::Object), object_(G_OBJECT(value)) {}
PdbArg::PdbArg(std::string name, std::vector<GimpDrawable*> value)
    : name_(std::move(name)), kind_(Kind::Objects), objects_(std::move(value)) {}

// Wording for error messages only. Text is quoted so that an empty string or trailing spaces can
// be seen, and objects are named by their actual type, for instance "a GimpLayer".
std::string PdbArg::text() const {
    switch (kind_) {
        case Kind::Integer: return std::to_string(integer_);
        case Kind::Real: {
            std::ostringstream s;
            s << real_;
            return s.str();
        }
        case Kind::Boolean: return integer_ ? "true" : "false";
        case Kind::Text: return "\"" + text_ + "\"";
        case Kind::Object:
            return object_ ? std::string("a ") + G_OBJECT_TYPE_NAME(object_) : "no object";
        case Kind::Objects: return std::to_string(objects_.size()) + " drawables";
    }
    return "?";
}

bool PdbArg::apply_objects(GObject* config, GParamSpec* pspec, std::string* error) const {
    // g_object_set takes untyped variable arguments and reads them by the property's type. An
    // array passed for a property of another type would be misread, so the type is checked first.
    if (G_PARAM_SPEC_VALUE_TYPE(pspec) != GIMP_TYPE_CORE_OBJECT_ARRAY) {
        *error = "argument '" + name_ + "' is a " + g_type_name(G_PARAM_SPEC_VALUE_TYPE(pspec)) +
                 ", not " + text();
        return false;
    }
    // The array needs a null at its end to mark its length, so the list is copied and extended,
    // leaving objects_ as it was.
    std::vector<GimpDrawable*> given = objects_;
    given.push_back(nullptr);
    g_object_set(config, name_.c_str(), given.data(), nullptr);
    // The config holds a copy: its elements are compared.
    GimpDrawable** back = nullptr;
    g_object_get(config, name_.c_str(), &back, nullptr);
    std::size_t n = 0;
    bool same = back != nullptr;
    // Walks the array read back until its null or the first difference, then asks for equal
    // lengths. With objects_ of A and B, reading back only A stops at n = 1, which is not 2;
    // reading back A, B and C fails at n = 2 because objects_ has no third element.
    for (; same && back[n] != nullptr; ++n) same = n < objects_.size() && back[n] == objects_[n];
    same = same && n == objects_.size();
    // Only the array is freed; the drawables in it are not released here.
    g_free(back);
    if (!same) *error = "argument '" + name_ + "' did not take " + text();
    return same;
}

// Works in stages: find the argument, convert the value to the argument's exact type, validate it,
// set it, and read it back. Each stage that fails fills *error and returns false, and the config
// is not touched before validation has passed. This way a test learns of a value that GObject
// would merely warn about or adjust.
bool PdbArg::apply(GObject* config, std::string* error) const {
    GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(config), name_.c_str());
    if (!pspec) {
        *error = "the procedure has no argument '" + name_ + "'";
        return false;
    }
    const GType type = G_PARAM_SPEC_VALUE_TYPE(pspec);
    // An array needs its own way of setting and comparing, so it leaves here before the
    // single-value path. The Objects case in the switch below exists only to make it complete.
    if (kind_ == Kind::Objects) return apply_objects(config, pspec, error);
    GValueHolder given(type);
    // Stays false unless a branch finds the value and the argument's type compatible, so any
    // mismatch ends in the one "is a ..., not ..." error after the switch.
    bool fits = false;
    switch (kind_) {
        case Kind::Text:
            if (g_type_is_a(type, G_TYPE_FILE)) {
                // g_value_take_object hands the new GFile's only reference to the holder;
                // g_value_set_object would add another and leak this one.
                g_value_take_object(&given.value, g_file_new_for_path(text_.c_str()));
                fits = true;
            } else if (type == G_TYPE_STRING) {  // choices too
                g_value_set_string(&given.value, text_.c_str());
                fits = true;
            } else if (G_TYPE_IS_ENUM(type)) {
                fits = set_enum_from_text(&given.value, text_);
            }
            break;
        case Kind::Integer:
        case Kind::Real: {
            // Lets callers pass an enum such as GimpRunMode directly: it promotes to int, picks
            // the Integer constructor and is stored as an enum here. A Real does not fit an enum
            // argument.
            if (G_TYPE_IS_ENUM(type) && kind_ == Kind::Integer) {
                g_value_set_enum(&given.value, static_cast<gint>(integer_));
                fits = true;
            } else if (is_number_type(type)) {
                // The number goes into the widest type of its kind first, and GLib's transform
                // then converts it to whichever numeric type the argument has. That saves a case
                // for each target type; the result is false if GLib has no such conversion.
                GValueHolder number(kind_ == Kind::Integer ? G_TYPE_INT64 : G_TYPE_DOUBLE);
                if (kind_ == Kind::Integer) {
                    g_value_set_int64(&number.value, integer_);
                } else {
                    g_value_set_double(&number.value, real_);
                }
                fits = g_value_transform(&number.value, &given.value);
            }
            break;
        }
        case Kind::Boolean:
            if (type == G_TYPE_BOOLEAN) {
                g_value_set_boolean(&given.value, integer_ != 0);
                fits = true;
            }
            break;
        case Kind::Object:
            // Derived types pass as well, so a GimpLayer fits an argument that wants a
            // GimpDrawable. A null object is refused here.
            if (object_ && G_TYPE_CHECK_INSTANCE_TYPE(object_, type)) {
                g_value_set_object(&given.value, object_);
                fits = true;
            }
            break;
        case Kind::Objects: break;
    }
    if (!fits) {
        *error = "argument '" + name_ + "' is a " + g_type_name(type) + ", not " + text();
        return false;
    }
    // g_param_value_validate changes the value it is given to make it acceptable, and returns true
    // when it had to. Working on a copy keeps the original for the steps below and leaves the
    // adjusted value for the message: 200 for an argument limited to 100 is reported as "would
    // become 100".
    GValueHolder valid(type);
    g_value_copy(&given.value, &valid.value);
    if (g_param_value_validate(pspec, &valid.value)) {
        if (g_type_is_a(type, G_TYPE_FILE)) {
            // As the host would: a load's file must exist, an export's must
            // not be a folder.
            *error = "the host refuses " + text() + " for the file argument '" + name_ + "'";
        } else {
            *error = "argument '" + name_ + "' does not accept " + text() + " (it would become " +
                     value_text(&valid.value) + ")";
        }
        return false;
    }
    // The setter may still ignore or alter a value that passed validation, so the property is read
    // back and compared with what was given.
    g_object_set_property(config, name_.c_str(), &given.value);
    GValueHolder back(type);
    g_object_get_property(config, name_.c_str(), &back.value);
    if (g_param_values_cmp(pspec, &given.value, &back.value) != 0) {
        *error = "argument '" + name_ + "' was given " + text() + " but holds " +
                 value_text(&back.value);
        return false;
    }
    return true;
}

// The first element of the returned array is the call's status, so the value named by
// value_names[0] sits at index 1. The loop also stops at the array's end, in case fewer values
// came back than were declared. The pointer belongs to the result's array and must not outlive it.
const GValue* PdbResult::value(const std::string& name) const {
    if (!ok() || !values) return nullptr;
    const gint length = gimp_value_array_length(values.get());
    for (gint i = 0; i < static_cast<gint>(value_names.size()) && i + 1 < length; ++i) {
        if (value_names[i] == name) return gimp_value_array_index(values.get(), i + 1);
    }
    return nullptr;
}

// The pointer is borrowed: no reference is added. It is null after a failed call, when no value is
// called "image", or when that value holds another type.
GimpImage* PdbResult::image() const {
    const GValue* v = value("image");
    return v && GIMP_VALUE_HOLDS_IMAGE(v) ? GIMP_IMAGE(g_value_get_object(v)) : nullptr;
}

// A 0 can mean a real zero, a missing value or a type not handled here. Use value() where the
// difference matters.
int PdbResult::int_value(const std::string& name) const {
    const GValue* v = value(name);
    if (!v) return 0;
    if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v);
    if (G_VALUE_HOLDS_ENUM(v)) return g_value_get_enum(v);
    if (G_VALUE_HOLDS_UINT(v)) return static_cast<int>(g_value_get_uint(v));
    return 0;
}

std::string PdbResult::text(const std::string& name) const { return value_text(value(name)); }

bool procedure_exists(const std::string& name) {
    return gimp_pdb_procedure_exists(gimp_get_pdb(), name.c_str());
}

// Looks up the procedure, fills a fresh config through PdbArg::apply, runs it and unpacks the
// answer. An unknown procedure or a refused argument returns before the run, with the reason in
// message and the status left at its default. Arguments that are not given keep the procedure's
// defaults.
PdbResult call_procedure(const std::string& procedure, const std::vector<PdbArg>& args) {
    PdbResult result;
    GimpPDB* pdb = gimp_get_pdb();
    GimpProcedure* proc = gimp_pdb_lookup_procedure(pdb, procedure.c_str());
    if (!proc) {
        result.message = "the host has no procedure '" + procedure + "'";
        return result;
    }
    ConfigPtr config(gimp_procedure_create_config(proc));
    for (const PdbArg& arg : args) {
        std::string error;
        if (!arg.apply(G_OBJECT(config.get()), &error)) {
            result.message = procedure + " was not called: " + error;
            return result;
        }
    }
    GimpValueArray* values = gimp_procedure_run_config(proc, config.get());
    if (!values || gimp_value_array_length(values) < 1) {
        if (values) gimp_value_array_unref(values);
        result.status = GIMP_PDB_EXECUTION_ERROR;
        result.message = procedure + " returned nothing";
        return result;
    }
    // From here the array is released with its own unref function once the last copy of the result
    // is gone, so results can be returned and copied freely.
    result.values.reset(values, gimp_value_array_unref);
    result.status = static_cast<GimpPDBStatusType>(GIMP_VALUES_GET_ENUM(values, 0));
    if (!result.ok()) {
        // A failed call may carry its message as the second element, right after the status. Only
        // if that is missing, null or empty is the PDB's last error used instead.
        if (gimp_value_array_length(values) > 1 &&
            G_VALUE_HOLDS_STRING(gimp_value_array_index(values, 1))) {
            const gchar* m = GIMP_VALUES_GET_STRING(values, 1);
            result.message = m ? m : "";
        }
        if (result.message.empty()) {
            const gchar* last = gimp_pdb_get_last_error(pdb);
            result.message = last ? last : "";
        }
        return result;
    }
    // Names are recorded only for a successful call. They follow the declared order, which value()
    // relies on to find an element by its position.
    gint count = 0;
    GParamSpec** specs = gimp_procedure_get_return_values(proc, &count);
    for (gint i = 0; i < count; ++i) result.value_names.emplace_back(specs[i]->name);
    return result;
}

PdbResult load_file(const std::string& procedure, const std::string& path, GimpRunMode mode,
                    const std::vector<PdbArg>& more) {
    std::vector<PdbArg> args = {{"run-mode", mode}, {"file", path}};
    // The extra arguments are applied last, so an entry that repeats "file" or "run-mode" replaces
    // the one set here.
    args.insert(args.end(), more.begin(), more.end());
    return call_procedure(procedure, args);
}

PdbResult host_load(const std::string& path, GimpRunMode mode) {
    return load_file("gimp-file-load", path, mode);
}

PdbResult export_image(const std::string& procedure, GimpImage* image, const std::string& path,
                       const std::vector<PdbArg>& options, GimpRunMode mode) {
    // As in load_file, the options come after the fixed arguments and win over them if a name is
    // repeated.
    std::vector<PdbArg> args = {{"run-mode", mode}, {"image", image}, {"file", path}};
    args.insert(args.end(), options.begin(), options.end());
    return call_procedure(procedure, args);
}

// ---- Values and stored settings -------------------------------------------

std::string value_text(const GValue* value) {
    // Gives one readable form for results, configs and error messages: strings as they are,
    // booleans as true or false, enums by nick, files by local path. A null value, a null string
    // and a file without a local path all give an empty string. The specific types must be tried
    // before the generic GLib dump at the end.
    if (!value) return "";
    if (G_VALUE_HOLDS_STRING(value)) {
        const gchar* s = g_value_get_string(value);
        return s ? s : "";
    }
    if (G_VALUE_HOLDS_BOOLEAN(value)) return g_value_get_boolean(value) ? "true" : "false";
    if (G_VALUE_HOLDS_ENUM(value)) {
        GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(G_VALUE_TYPE(value)));
        const GEnumValue* found = g_enum_get_value(klass, g_value_get_enum(value));
        // The nick belongs to the enum class, so it is copied into the string before the class is
        // released. A number outside the enum is shown as digits.
        std::string text = found ? found->value_nick : std::to_string(g_value_get_enum(value));
        g_type_class_unref(klass);
        return text;
    }
    if (G_VALUE_HOLDS(value, G_TYPE_FILE)) {
        GFile* file = G_FILE(g_value_get_object(value));
        if (!file) return "";
        GCharHolder path(g_file_get_path(file));
        return path.text ? path.text : "";
    }
    GCharHolder contents(g_strdup_value_contents(value));
    return contents.text;
}

// An empty answer can mean no config, no such property or a property that really is empty. The
// null check lets callers pass on the config of a failed read.
std::string config_text(GimpProcedureConfig* config, const std::string& name) {
    if (!config) return "";
    GParamSpec* pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(config), name.c_str());
    if (!pspec) return "";
    GValueHolder value(G_PARAM_SPEC_VALUE_TYPE(pspec));
    g_object_get_property(G_OBJECT(config), name.c_str(), &value.value);
    return value_text(&value.value);
}

ConfigPtr stored_last_values(const std::string& procedure) {
    const std::string path = last_values_path(procedure);
    // No file is an ordinary outcome and returns null quietly. A file that exists but cannot be
    // parsed is also recorded as a test failure below, so the two cases can be told apart.
    if (!file_exists(path)) return nullptr;
    ConfigPtr config = new_config(procedure);
    if (!config) return nullptr;
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GErrorHolder error;
    // Names the config does not know (the run's own extras) are skipped.
    if (!gimp_config_deserialize_file(GIMP_CONFIG(config.get()), file.get(), nullptr,
                                      &error.error)) {
        ADD_FAILURE() << "reading " << path << ": " << error.message();
        return nullptr;
    }
    return config;
}

ConfigPtr image_last_values(GimpImage* image, const std::string& procedure) {
    // libgimp's parasite name: the run config's type name and "-last".
    const std::string name = "GimpProcedureConfigRun-" + procedure + "-last";
    GimpParasite* parasite = gimp_image_get_parasite(image, name.c_str());
    if (!parasite) return nullptr;
    ConfigPtr config = new_config(procedure);
    GErrorHolder error;
    const bool read = config && gimp_config_deserialize_parasite(GIMP_CONFIG(config.get()),
                                                                 parasite, nullptr, &error.error);
    // The parasite is the caller's to free, and it is no longer needed once parsed, so it goes
    // before the branch and both outcomes are covered.
    gimp_parasite_free(parasite);
    if (!read) {
        ADD_FAILURE() << "reading the parasite " << name << ": " << error.message();
        return nullptr;
    }
    return config;
}

bool store_last_values(const std::string& procedure, const std::vector<PdbArg>& values,
                       std::string* error) {
    // Applies all values to a config first, which checks names, types and ranges, and then writes
    // out just those properties. The file is opened only after each value has been serialised, so
    // a refused value leaves earlier settings as they were.
    ConfigPtr config = new_config(procedure);
    if (!config) {
        *error = "the host has no procedure '" + procedure + "'";
        return false;
    }
    for (const PdbArg& v : values) {
        if (!v.apply(G_OBJECT(config.get()), error)) return false;
    }
    // Only the given values, in libgimp's own notation: the run's config
    // knows no run-mode, image or file.
    std::string text = "# settings\n\n";
    for (const PdbArg& v : values) {
        // Cannot be null here, because apply has already found each of these names in the same
        // config's class.
        GParamSpec* pspec =
            g_object_class_find_property(G_OBJECT_GET_CLASS(config.get()), v.name().c_str());
        GValueHolder value(G_PARAM_SPEC_VALUE_TYPE(pspec));
        g_object_get_property(G_OBJECT(config.get()), v.name().c_str(), &value.value);
        GString* serialized = g_string_new(nullptr);
        const gboolean done = gimp_config_serialize_value(&value.value, serialized, TRUE);
        // Each value becomes one parenthesised line of name and value, so an integer argument n
        // set to 5 gives "(n 5)". The text must be copied before the GString is freed.
        text += "(" + v.name() + " " + serialized->str + ")\n";
        g_string_free(serialized, TRUE);
        if (!done) {
            *error = "argument '" + v.name() + "' cannot be stored";
            return false;
        }
    }
    text += "\n# end of settings\n";
    const std::string path = last_values_path(procedure);
    g_mkdir_with_parents((profile_dir() + "/plug-in-settings").c_str(), 0755);
    if (!write_file(path, text)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

void forget_last_values(const std::string& procedure) {
    // A file that is not there is no error, so this can run before a test as well as after it.
    // Values attached to an image as a parasite stay.
    std::remove(last_values_path(procedure).c_str());
}

// ---- Images ---------------------------------------------------------------

std::string kind_name(const ImageKind& kind) {
    // Builds a name from base, alpha and precision nick: RGB with alpha at 8-bit non-linear gives
    // "rgba-u8-non-linear".
    std::string name = kind.base == GIMP_RGB ? "rgb" : kind.base == GIMP_GRAY ? "gray" : "indexed";
    if (kind.alpha) name += "a";
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(GIMP_TYPE_PRECISION));
    const GEnumValue* found = g_enum_get_value(klass, kind.precision);
    name += "-";
    name += found ? found->value_nick : std::to_string(kind.precision);
    g_type_class_unref(klass);
    return name;
}

int channel_count(const ImageKind& kind) {
    // An indexed pixel counts one channel, its index, just like gray. RGB with alpha therefore has
    // 4 and indexed with alpha 2.
    const int colour = kind.base == GIMP_RGB ? 3 : 1;
    return colour + (kind.alpha ? 1 : 0);
}

GimpImageType layer_type(const ImageKind& kind) {
    switch (kind.base) {
        case GIMP_RGB: return kind.alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE;
        case GIMP_GRAY: return kind.alpha ? GIMP_GRAYA_IMAGE : GIMP_GRAY_IMAGE;
        case GIMP_INDEXED: return kind.alpha ? GIMP_INDEXEDA_IMAGE : GIMP_INDEXED_IMAGE;
    }
    // Reached only if base holds something other than the three enum values handled above.
    return GIMP_RGB_IMAGE;
}

const std::vector<GimpPrecision>& all_precisions() {
    static const std::vector<GimpPrecision> all = {
        GIMP_PRECISION_U8_LINEAR,      GIMP_PRECISION_U8_NON_LINEAR,
        GIMP_PRECISION_U8_PERCEPTUAL,  GIMP_PRECISION_U16_LINEAR,
        GIMP_PRECISION_U16_NON_LINEAR, GIMP_PRECISION_U16_PERCEPTUAL,
        GIMP_PRECISION_U32_LINEAR,     GIMP_PRECISION_U32_NON_LINEAR,
        GIMP_PRECISION_U32_PERCEPTUAL, GIMP_PRECISION_HALF_LINEAR,
        GIMP_PRECISION_HALF_NON_LINEAR, GIMP_PRECISION_HALF_PERCEPTUAL,
        GIMP_PRECISION_FLOAT_LINEAR,   GIMP_PRECISION_FLOAT_NON_LINEAR,
        GIMP_PRECISION_FLOAT_PERCEPTUAL, GIMP_PRECISION_DOUBLE_LINEAR,
        GIMP_PRECISION_DOUBLE_NON_LINEAR, GIMP_PRECISION_DOUBLE_PERCEPTUAL,
    };
    return all;
}

std::vector<ImageKind> all_image_kinds() {
    // RGB and gray, each with and without alpha, at 18 precisions make 72 kinds. Indexed is added
    // by hand, since it comes here in one precision only, which brings the total to 74.
    std::vector<ImageKind> kinds;
    for (GimpImageBaseType base : {GIMP_RGB, GIMP_GRAY}) {
        for (bool alpha : {false, true}) {
            for (GimpPrecision precision : all_precisions()) kinds.push_back({base, precision, alpha});
        }
    }
    kinds.push_back({GIMP_INDEXED, GIMP_PRECISION_U8_NON_LINEAR, false});
    kinds.push_back({GIMP_INDEXED, GIMP_PRECISION_U8_NON_LINEAR, true});
    return kinds;
}

std::string own_curve_format(const ImageKind& kind, const char* type) {
    // babl marks a channel's curve: none for linear, ' for the sRGB curve,
    // ~ for perceptual.
    const char* mark = "'";
    // Indexed kinds are treated as non-linear whatever their precision field says, and take the
    // RGB branch below, so the format describes their colours and not their indices. Examples with
    // type "float": gray with alpha at 16-bit linear gives "YA float", and RGB at 8-bit non-linear
    // gives "R'G'B' float".
    switch (kind.base == GIMP_INDEXED ? GIMP_PRECISION_U8_NON_LINEAR : kind.precision) {
        case GIMP_PRECISION_U8_LINEAR: case GIMP_PRECISION_U16_LINEAR:
        case GIMP_PRECISION_U32_LINEAR: case GIMP_PRECISION_HALF_LINEAR:
        case GIMP_PRECISION_FLOAT_LINEAR: case GIMP_PRECISION_DOUBLE_LINEAR:
            mark = "";
            break;
        case GIMP_PRECISION_U8_PERCEPTUAL: case GIMP_PRECISION_U16_PERCEPTUAL:
        case GIMP_PRECISION_U32_PERCEPTUAL: case GIMP_PRECISION_HALF_PERCEPTUAL:
        case GIMP_PRECISION_FLOAT_PERCEPTUAL: case GIMP_PRECISION_DOUBLE_PERCEPTUAL:
            mark = "~";
            break;
        default:
            break;
    }
    const std::string m = mark;
    std::string format = kind.base == GIMP_GRAY ? "Y" + m : "R" + m + "G" + m + "B" + m;
    if (kind.alpha) format += "A";
    return format + " " + type;
}

double sample_step(GimpPrecision precision) {
    // The gap between neighbouring sample values, for use as a tolerance. Integers split 0 to 1
    // into their highest value's number of steps. A half has 11 significant bits, so from 0.5 to 1
    // its values lie 2^-11 apart; a float has 24, giving 2^-24. Double gets 0, which allows no
    // difference.
    switch (precision) {
        case GIMP_PRECISION_U8_LINEAR: case GIMP_PRECISION_U8_NON_LINEAR:
        case GIMP_PRECISION_U8_PERCEPTUAL:
            return 1.0 / 255;
        case GIMP_PRECISION_U16_LINEAR: case GIMP_PRECISION_U16_NON_LINEAR:
        case GIMP_PRECISION_U16_PERCEPTUAL:
            return 1.0 / 65535;
        case GIMP_PRECISION_U32_LINEAR: case GIMP_PRECISION_U32_NON_LINEAR:
        case GIMP_PRECISION_U32_PERCEPTUAL:
            return 1.0 / 4294967295.0;
        // Just below 1, where floats are sparsest in [0, 1].
        case GIMP_PRECISION_HALF_LINEAR: case GIMP_PRECISION_HALF_NON_LINEAR:
        case GIMP_PRECISION_HALF_PERCEPTUAL:
            return std::ldexp(1.0, -11);
        case GIMP_PRECISION_FLOAT_LINEAR: case GIMP_PRECISION_FLOAT_NON_LINEAR:
        case GIMP_PRECISION_FLOAT_PERCEPTUAL:
            return std::ldexp(1.0, -24);
        default:
            return 0;
    }
}

namespace {

// A new image of `kind` whose one layer joins it; the caller fills it.
TestImage new_test_image(const ImageKind& kind, int width, int height) {
    // If the layer cannot be made or inserted, the image is deleted again and an empty result
    // returned, so no stray image remains to upset image_count. Callers need only test the layer.
    TestImage made;
    made.image = gimp_image_new_with_precision(width, height, kind.base, kind.precision);
    if (!made.image) return made;
    made.layer = gimp_layer_new(made.image, "Background", width, height, layer_type(kind), 100.0,
                                gimp_image_get_default_new_layer_mode(made.image));
    if (!made.layer || !gimp_image_insert_layer(made.image, made.layer, nullptr, 0)) {
        gimp_image_delete(made.image);
        return TestImage{};
    }
    return made;
}

// Writes the whole layer in one go. The pixels must be tightly packed rows of width times height
// in the given format; babl converts them to the layer's own format.
void fill_layer(GimpLayer* layer, const Babl* format, const void* pixels) {
    GeglBuffer* buffer = gimp_drawable_get_buffer(GIMP_DRAWABLE(layer));
    const GeglRectangle all = {0, 0, gegl_buffer_get_width(buffer), gegl_buffer_get_height(buffer)};
    gegl_buffer_set(buffer, &all, 0, format, pixels, GEGL_AUTO_ROWSTRIDE);
    // The host gets the pixels once the buffer goes.
    g_object_unref(buffer);
}

}  // namespace

TestImage make_image(const ImageKind& kind, int width, int height, const char* format,
                     const void* pixels) {
    // Colour samples mean nothing to a layer without a palette, so this is reported as a misuse by
    // the test.
    if (is_indexed(kind)) {
        ADD_FAILURE() << "make_image cannot make " << kind_name(kind) << ": use make_indexed_image";
        return TestImage{};
    }
    TestImage made = new_test_image(kind, width, height);
    if (!made.layer) {
        ADD_FAILURE() << "the host did not make a " << width << "x" << height << " "
                      << kind_name(kind) << " image";
        return made;
    }
    fill_layer(made.layer, babl_format(format), pixels);
    return made;
}

TestImage make_indexed_image(int width, int height, bool alpha, const std::vector<guint8>& colormap,
                             const std::vector<guint8>& indices) {
    const ImageKind kind = {GIMP_INDEXED, GIMP_PRECISION_U8_NON_LINEAR, alpha};
    TestImage made = new_test_image(kind, width, height);
    if (!made.layer) {
        ADD_FAILURE() << "the host did not make a " << width << "x" << height << " "
                      << kind_name(kind) << " image";
        return made;
    }
    // The setter wants a writable pointer, hence the copy. Its size is in bytes, three per colour,
    // so 256 colours are 768 bytes.
    std::vector<guint8> map = colormap;
    if (!gimp_palette_set_colormap(gimp_image_get_palette(made.image), babl_format("R'G'B' u8"),
                                   map.data(), map.size())) {
        ADD_FAILURE() << "the host refused a colour map of " << map.size() / 3 << " colours";
    }
    // The layer's own format is the palette's: its bytes are indices.
    fill_layer(made.layer, gimp_drawable_get_format(GIMP_DRAWABLE(made.layer)), indices.data());
    return made;
}

std::vector<float> test_pattern(int width, int height, int channels) {
    // Sample i is (i * 97) mod 256, divided by 255: 0, 97, 194, then 291 - 256 = 35, and so on.
    // Each value is thus an exact 8-bit level between 0 and 1. The size is computed in size_t from
    // the first factor on, so a large image does not overflow int.
    std::vector<float> values(static_cast<size_t>(width) * height * channels);
    const size_t steps = 255;
    for (size_t i = 0; i < values.size(); ++i) {
        // 97 is prime to 255: neighbours and channels all differ, and 0 and
        // 255 come up once there are 255 samples.
        values[i] = static_cast<float>((i * 97) % (steps + 1)) / static_cast<float>(steps);
    }
    return values;
}

TestImage make_pattern_image(const ImageKind& kind, int width, int height) {
    const int channels = channel_count(kind);
    const std::vector<float> pattern = test_pattern(width, height, channels);
    if (!is_indexed(kind)) {
        // The samples are given in the layer's own curve, so no curve conversion alters them: the
        // level 97/255 lands in an 8-bit layer as 97.
        return make_image(kind, width, height, own_curve_format(kind, "float").c_str(),
                          pattern.data());
    }
    std::vector<guint8> colormap;
    // A gray ramp in which entry n is the colour (n, n, n), so an index equals the level it shows.
    for (int level = 0; level < 256; ++level) colormap.insert(colormap.end(), 3, level);
    std::vector<guint8> indices(pattern.size());
    // Multiplying by 255 and rounding recovers the level: 97/255 becomes index 97. Plain
    // truncation could fall one short through float error. With alpha, every second byte is an
    // alpha value and not an index.
    std::transform(pattern.begin(), pattern.end(), indices.begin(),
                   [](float v) { return static_cast<guint8>(std::lround(v * 255.0f)); });
    return make_indexed_image(width, height, kind.alpha, colormap, indices);
}

// Counts all images the host has open, so tests compare the count before and after a call instead
// of expecting a fixed number. Only the list is freed, not the images.
int image_count() {
    GList* images = gimp_list_images();
    const int n = static_cast<int>(g_list_length(images));
    g_list_free(images);
    return n;
}

// Returns the host's list in its order without descending into layer groups. The pointers are
// borrowed.
std::vector<GimpLayer*> image_layers(GimpImage* image) {
    std::vector<GimpLayer*> layers;
    GList* list = gimp_image_list_layers(image);
    for (GList* l = list; l; l = l->next) layers.push_back(GIMP_LAYER(l->data));
    g_list_free(list);
    return layers;
}

std::vector<guint8> read_pixels(GimpDrawable* drawable, const char* format, bool own_space) {
    // With own_space the samples are read in the drawable's colour space, so its profile causes no
    // conversion. Otherwise babl_format means sRGB, and pixels under another profile are converted
    // to it.
    const Babl* babl =
        own_space ? babl_format_with_space(format,
                                           babl_format_get_space(gimp_drawable_get_format(drawable)))
                  : babl_format(format);
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    const GeglRectangle all = {0, 0, gegl_buffer_get_width(buffer), gegl_buffer_get_height(buffer)};
    // Rows are packed without padding: a 4x2 drawable read as "R'G'B' u8" gives 4 * 2 * 3 = 24
    // bytes.
    std::vector<guint8> out(static_cast<size_t>(all.width) * all.height *
                            babl_format_get_bytes_per_pixel(babl));
    gegl_buffer_get(buffer, &all, 1.0, babl, out.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return out;
}

std::string image_profile_bytes(GimpImage* image) {
    // Only a profile attached to the image counts; without one the result is empty. The length is
    // passed explicitly because ICC data contains zero bytes, which would cut a plain C string
    // short.
    GObjectPtr<GimpColorProfile> profile(gimp_image_get_color_profile(image));
    if (!profile) return "";
    gsize length = 0;
    const guint8* data = gimp_color_profile_get_icc_profile(profile.get(), &length);
    return std::string(reinterpret_cast<const char*>(data), length);
}

std::string effective_profile_description(GimpImage* image) {
    // Unlike image_profile_bytes, this also covers an image with no profile attached, for which
    // GIMP names the built-in profile it works with.
    GObjectPtr<GimpColorProfile> profile(gimp_image_get_effective_color_profile(image));
    if (!profile) return "";
    const gchar* description = gimp_color_profile_get_description(profile.get());
    return description ? description : "";
}

std::string metadata_tag(GimpImage* image, const char* tag) {
    // No metadata, an absent tag and a failed read all give an empty string, and the error's
    // details are dropped. The text is copied before g_free releases it.
    GObjectPtr<GimpMetadata> metadata(gimp_image_get_metadata(image));
    if (!metadata) return "";
    GError* error = nullptr;
    gchar* text = gexiv2_metadata_try_get_tag_string(GEXIV2_METADATA(metadata.get()), tag, &error);
    g_clear_error(&error);
    const std::string value = text ? text : "";
    g_free(text);
    return value;
}
