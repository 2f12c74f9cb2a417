/*
 * Builds the table of the source commands: each row ties a dotted name and its help text to an
 * argument record and to the body that receives the session and that record. The bodies are only
 * declared to this code, through bodies.h, so building the table runs no command and touches no
 * session. The rows cover importing, detection and its settings, the sidecar commands, and
 * relinking a source to a moved file.
 */
#include "zandrel_vocrest_commands/cmd_source.h"

#include "bodies.h"

namespace zandrel_vocrest_commands::cmd_source {

// Every call builds a fresh vector, with the rows in the order written here. The record named in a
// row's angle brackets has to be the one its body takes as second parameter; the three sidecar
// commands share SourceArg and so differ in body, text and flag.
std::vector<CommandSpec> specs() {
    // The flag after the body is false just for source.save_assignment and
    // source.remove_assignment, which by their texts write or delete the sidecar;
    // source.load_assignment brings data in and passes true.
    return {
        cmd<Import>("source.import",
                    "Import an audio file onto a track (new track unless `track` is given) at `position` samples, and "
                    "detect it.",
                    import, true, TempoEffect::keeps_origin),
        cmd<Detect>("source.detect",
                    "Run detection on a source with an algorithm (omitted: the source's algorithm; \"automatic\" "
                    "chooses). Edits on the source are discarded.",
                    detect_cmd, true),
        cmd<SetAlgorithm>("source.set_algorithm",
                          "Change a source's algorithm. Detection is repeated and every edit on the source is lost (the "
                          "Change Algorithm warning).",
                          set_algorithm, true),
        cmd<SetDefaultAlgorithm>("source.set_default_algorithm",
                                 "Set the document's default algorithm (\"automatic\" or an algorithm name). Sources "
                                 "imported afterwards without an algorithm use it; with \"automatic\" the algorithm the "
                                 "instance chose for its first source is reused.",
                                 set_default_algorithm, true),
        cmd<SetTracedShift>("source.set_traced_shift",
                            "Set a source's traced shift: a pitch shift curve in cents over time and the spans it "
                            "applies to, which the renderer uses in place of the notes' own shift curves; time map, "
                            "gain and engine are unchanged. `clear` removes it.",
                            set_traced_shift, true),
        cmd<SetParams>("source.set_params",
                       "Set Algorithm Inspector parameters. Parameters that change detection (Robust Pitch Curve, "
                       "Transients, Sibilant Handling) redetect.",
                       set_params, true),
        cmd<SourceArg>("source.save_assignment",
                       "Save the source's detection and notes as a sidecar `<audio>.zandrel-vocrest-analysis` keyed by "
                       "the audio's SHA 256.",
                       save_assignment, false),
        cmd<SourceArg>("source.load_assignment",
                       "Load detection and notes from a sidecar (by default the one beside the audio); the hash must "
                       "match.",
                       load_assignment, true),
        cmd<SourceArg>("source.remove_assignment", "Delete the sidecar beside the audio file.", remove_assignment, false),
        cmd<Relink>("source.relink",
                    "Point a source at another audio file with the same content (its SHA-256), for example after the "
                    "file moved; the audio is loaded from there.",
                    relink, true),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_source
