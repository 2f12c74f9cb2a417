"""The layouts of the built-in ensembles: trees, nodes, depth, features tested, starting
margin and leaf scale are fixed; the values are trained."""

from trees import Layout  # noqa: E402

import os

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
BOUNDARY_TABLES = f"{ROOT}/zandrel-vocrest-analysis/boundary/src/tables"
SIBILANT_TABLES = f"{ROOT}/zandrel-vocrest-analysis/sibilant/src/tables"

_B = dict(header="tables/boundary_tables.h", library_ns="zandrel_vocrest_analysis::boundary", loss="logistic")
_S = dict(header="tables/sibilant_tables.h", library_ns="zandrel_vocrest_analysis", depth=4)

BOUNDARY = [
    Layout("BASE_MODEL", "boundary_base_model", "boundary_base_model.cpp", 60, 792, 3,
           [k for k in range(18) if k != 8], -2.0838661, 0.12, comment="base boundary", **_B),
    Layout("ENV_MODEL", "boundary_env_model", "boundary_env_model.cpp", 120, 2170, 4,
           list(range(26)), -2.0838661, 0.12, comment="envelope boundary", **_B),
    Layout("LARGE_MODEL", "boundary_model_large", "boundary_model_large.cpp", 120, 2976, 4,
           list(range(18)), -2.0957217, 0.12, comment="large boundary", **_B),
    Layout("CONSONANT_MODEL", "boundary_consonant_model", "boundary_consonant_model.cpp", 120, 2804, 4,
           list(range(29)), -2.1001804, 0.12, comment="consonant boundary", **_B),
    Layout("LARGE_ENV_MODEL", "boundary_env_model_large", "boundary_env_model_large.cpp", 120, 2858, 4,
           list(range(26)), -2.0957217, 0.12, comment="large envelope boundary", **_B),
]

SIBILANT = [
    Layout("SIB_MODEL", "sibilant::sibilant_model", "sibilant_model.cpp", 60, 684, 3, list(range(15)),
           -3.1085565, 0.12, loss="logistic", header="tables/sibilant_tables.h",
           library_ns="zandrel_vocrest_analysis", comment="standard sibilant frame"),
    Layout("SIB_LARGE_MODEL", "sibilant::sibilant_model_large", "sibilant_model_large.cpp", 60, 1334, 4,
           list(range(15)), -3.2907286, 0.12, loss="logistic", header="tables/sibilant_tables.h",
           library_ns="zandrel_vocrest_analysis", comment="large sibilant frame"),
]

_C = "sibilant_classifier::classifier_models"
CLASSIFIER = [
    Layout("CLF_PROB", _C, "classifier_prob.cpp", 80, 2428, 4, list(range(37)), -2.2225249, 0.1,
           loss="logistic", header="tables/sibilant_tables.h", library_ns="zandrel_vocrest_analysis",
           comment="classifier probability"),
    Layout("CLF_START", _C, "classifier_start.cpp", 80, 2402, 4, list(range(37)), 0.024256129, 0.1,
           loss="squared", header="tables/sibilant_tables.h", library_ns="zandrel_vocrest_analysis",
           comment="classifier span-start score"),
    Layout("CLF_END", _C, "classifier_end.cpp", 80, 2412, 4, list(range(37)), 0.024262186, 0.1,
           loss="squared", header="tables/sibilant_tables.h", library_ns="zandrel_vocrest_analysis",
           comment="classifier span-end score"),
    Layout("CLF_OFFSTART", _C, "classifier_offstart.cpp", 80, 2372, 4, list(range(37)), 0.000037571517, 0.1,
           loss="squared", header="tables/sibilant_tables.h", library_ns="zandrel_vocrest_analysis",
           comment="classifier start-offset"),
    Layout("CLF_OFFEND", _C, "classifier_offend.cpp", 80, 2370, 4, list(range(37)), 0.00012405675, 0.1,
           loss="squared", header="tables/sibilant_tables.h", library_ns="zandrel_vocrest_analysis",
           comment="classifier end-offset"),
]
