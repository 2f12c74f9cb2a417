"""Gradient-boosted tree ensembles of a fixed layout, and their C++ tables.

Each ensemble has a given number of trees, an exact total node count, a depth limit and a set
of features it may test. Trees are grown best-first with scikit-learn's regression trees on the
gradient of the loss; the leaf budget of every tree is chosen so that the node counts add up
exactly (a tree of L leaves has 2L - 1 nodes). Leaf values are stored unscaled; the model's
`leaf_scale` (the learning rate) and `base_logit` (the fixed starting margin) finish the sum:
margin = base_logit + leaf_scale * sum of leaves.
"""

from dataclasses import dataclass, field
import numpy as np


@dataclass
class Layout:
    name: str            # table name in C++ (BASE_MODEL, ...)
    namespace: str       # C++ namespace inside the library's namespace
    file: str            # generated source file name
    trees: int
    nodes: int
    depth: int
    features: list       # feature indices the trees may test
    base_logit: float
    leaf_scale: float
    loss: str            # "logistic" or "squared"
    header: str          # include of the table declarations
    library_ns: str      # enclosing namespace
    comment: str = ""


@dataclass
class Ensemble:
    roots: list = field(default_factory=list)
    nodes: list = field(default_factory=list)   # (feature, threshold, left, right, value)


def leaf_budgets(layout):
    leaves = (layout.nodes + layout.trees) // 2
    assert (layout.nodes + layout.trees) % 2 == 0
    base, extra = divmod(leaves, layout.trees)
    budgets = [base + (1 if i < extra else 0) for i in range(layout.trees)]
    assert max(budgets) <= 2 ** layout.depth, "layout needs more leaves than the depth allows"
    return budgets


class Binned:
    """Rows quantised per feature: bin b holds edges[b - 1] < x <= edges[b] (NaN in the last
    bin, which no split sends left, as the C++ evaluation sends NaN right)."""

    def __init__(self, X, features, bins=64):
        X = np.asarray(X, dtype=np.float32)
        self.features = list(features)
        self.edges = []
        cols = []
        for f in self.features:
            x = X[:, f]
            finite = x[np.isfinite(x)]
            if len(finite) == 0:
                edges = np.array([0.0], dtype=np.float32)
            else:
                qs = np.unique(np.quantile(finite, np.linspace(0, 1, bins + 1)[1:-1]).astype(np.float32))
                edges = qs
            self.edges.append(edges)
            b = np.searchsorted(edges, np.nan_to_num(x, nan=np.inf, posinf=np.inf), side="left")
            b[np.isnan(x)] = len(edges)
            cols.append(b.astype(np.int32))
        self.bins = np.stack(cols, axis=1)
        self.width = bins + 1
        self.offsets = (np.arange(len(self.features), dtype=np.int64) * self.width)[None, :]


def _histograms(binned, idx, g, h):
    F, B = len(binned.features), binned.width
    flat = (binned.bins[idx] + binned.offsets).ravel()
    G = np.bincount(flat, weights=np.repeat(g[idx], F), minlength=F * B).reshape(F, B)
    H = np.bincount(flat, weights=np.repeat(h[idx], F), minlength=F * B).reshape(F, B)
    C = np.bincount(flat, minlength=F * B).reshape(F, B)
    return G, H, C


def _best_split(binned, idx, g, h, lam, min_leaf):
    """(gain, feature column, bin) of the best split of a node, or None when none is valid."""
    if len(idx) < 2 * min_leaf:
        return None
    G, H, C = _histograms(binned, idx, g, h)
    GL, HL, CL = np.cumsum(G, 1)[:, :-1], np.cumsum(H, 1)[:, :-1], np.cumsum(C, 1)[:, :-1]
    Gt, Ht, Ct = G.sum(1)[:, None], H.sum(1)[:, None], C.sum(1)[:, None]
    GR, HR, CR = Gt - GL, Ht - HL, Ct - CL
    gain = GL ** 2 / (HL + lam) + GR ** 2 / (HR + lam) - Gt ** 2 / (Ht + lam)
    valid = (CL >= min_leaf) & (CR >= min_leaf)
    # a split bin must have an edge (the last real bin index is len(edges) - 1)
    for c, edges in enumerate(binned.edges):
        valid[c, len(edges):] = False
    if not valid.any():
        return None
    gain = np.where(valid, gain, -np.inf)
    c, b = np.unravel_index(np.argmax(gain), gain.shape)
    return float(gain[c, b]), int(c), int(b)


def _grow(binned, idx_all, g, h, leaves, depth, lam, min_leaf):
    """A tree of exactly `leaves` leaves, nested: ["leaf", idx] or ["split", col, bin, l, r]."""
    root = ["leaf", idx_all, 0]
    open_leaves = [root]
    count = 1
    cache = {}
    while count < leaves:
        best, best_node = None, None
        for node in open_leaves:
            if node[0] != "leaf" or node[2] >= depth:
                continue
            key = id(node)
            if key not in cache:
                cache[key] = _best_split(binned, node[1], g, h, lam, min_leaf)
            s = cache[key]
            if s is not None and (best is None or s[0] > best[0]):
                best, best_node = s, node
        if best is None:
            # No valid split left: a test that sends every row left, whose right leaf holds the
            # node's own value (the tree's function does not change).
            cand = [n for n in open_leaves if n[0] == "leaf" and n[2] < depth]
            node = min(cand, key=lambda n: n[2])
            idx, d = node[1], node[2]
            left, right = ["leaf", idx, d + 1], ["leaf", idx, d + 1, "right"]
            node[:] = ["split", 0, -1, left, right]
            open_leaves.remove(node)
            open_leaves += [left, right]
            count += 1
            continue
        _, c, b = best
        idx, d = best_node[1], best_node[2]
        go_left = binned.bins[idx, c] <= b
        left, right = ["leaf", idx[go_left], d + 1], ["leaf", idx[~go_left], d + 1]
        best_node[:] = ["split", c, b, left, right]
        open_leaves.remove(best_node)
        open_leaves += [left, right]
        count += 1
    return root


def fit(layout, X, y, weight=None, seed=0, min_samples_leaf=20, subsample=0.7, lam=1.0, log=print):
    """Fits the ensemble of `layout` to rows X (all feature columns) and targets y."""
    X = np.asarray(X, dtype=np.float32)
    y = np.asarray(y, dtype=np.float64)
    w = np.ones(len(y)) if weight is None else np.asarray(weight, dtype=np.float64)
    binned = Binned(X, layout.features)
    budgets = leaf_budgets(layout)
    scale = float(np.float32(layout.leaf_scale))
    margin = np.full(len(y), float(np.float32(layout.base_logit)), dtype=np.float64)
    ens = Ensemble()
    rng = np.random.RandomState(seed)
    for m in range(layout.trees):
        if layout.loss == "logistic":
            p = 1.0 / (1.0 + np.exp(-margin))
            g = w * (y - p)
            h = w * np.maximum(p * (1.0 - p), 1e-6)
        else:
            g = w * (y - margin)
            h = w.copy()
        take = np.nonzero(rng.rand(len(y)) < subsample)[0]
        root = _grow(binned, take, g, h, budgets[m], layout.depth, lam, min_samples_leaf)
        offset = len(ens.nodes)
        out = []
        update = np.zeros(len(y))

        def flat(node, rows):
            at = len(out)
            out.append(None)
            if node[0] == "leaf":
                idx = node[1]
                value = float(np.float32(np.clip(g[idx].sum() / (h[idx].sum() + lam), -8.0, 8.0))) if len(idx) else 0.0
                out[at] = (-1.0, 0.0, 0.0, 0.0, value)
                update[rows] = value
                return at
            c, b = node[1], node[2]
            if b < 0:
                col, th = binned.features[0], float(np.finfo(np.float32).max)
            else:
                col, th = binned.features[c], float(binned.edges[c][b])
            x = X[rows, col]
            go_left = x <= np.float32(th)
            left = flat(node[3], rows[go_left])
            right = flat(node[4], rows[~go_left])
            out[at] = (float(col), th, float(offset + left), float(offset + right), 0.0)
            return at

        flat(root, np.arange(len(y)))
        ens.roots.append(offset)
        ens.nodes.extend(out)
        margin += scale * update
    assert len(ens.nodes) == layout.nodes, (layout.name, len(ens.nodes), layout.nodes)
    return ens


def margins(ens, layout, X):
    """The C++ evaluation in numpy (float32 rows, float32 sum)."""
    X = np.asarray(X, dtype=np.float32)
    n = len(X)
    total = np.zeros(n, dtype=np.float32)
    nodes = np.array(ens.nodes, dtype=np.float32)
    for root in ens.roots:
        at = np.full(n, root, dtype=np.int64)
        while True:
            f = nodes[at, 0]
            leaf = f < 0
            if leaf.all():
                break
            fi = np.where(leaf, 0, f).astype(np.int64)
            x = X[np.arange(n), fi]
            go_left = x <= nodes[at, 1]
            nxt = np.where(go_left, nodes[at, 2], nodes[at, 3]).astype(np.int64)
            at = np.where(leaf, at, nxt)
        total += nodes[at, 4]
    return np.float32(layout.base_logit) + np.float32(layout.leaf_scale) * total


def _f(x):
    x = float(np.float32(x))
    if x == 0.0:
        return "0.0f" if not np.signbit(x) else "-0.0f"
    return f"{x:.9g}f" if ("e" in f"{x:.9g}" or "." in f"{x:.9g}") else f"{x:.9g}.0f"


def write_table(ens, layout, path, provenance):
    lines = [
        f"// The {layout.comment} ensemble: {layout.trees} trees, {layout.nodes} nodes, depth at most "
        f"{layout.depth}.",
        f"// Generated by tools/train/boundary/train_trees.py ({provenance}); do not edit by hand.",
        f'#include "{layout.header}"',
        "",
        f"namespace {layout.library_ns}::{layout.namespace} {{",
        "",
        "using zandrel_vocrest_analysis::boundary::TreeNode;",
        "",
        f"constexpr std::uint64_t {layout.name}_ROOTS[] = {{",
    ]
    for k in range(0, len(ens.roots), 12):
        lines.append("    " + ", ".join(str(r) for r in ens.roots[k:k + 12]) + ",")
    lines.append("};")
    lines.append("")
    lines.append(f"constexpr TreeNode {layout.name}_NODES[] = {{")
    for n in ens.nodes:
        lines.append("    {" + ", ".join(_f(v) for v in n) + "},")
    lines.append("};")
    lines.append("")
    lines.append(f"const zandrel_vocrest_analysis::boundary::ModelTable {layout.name}{{{layout.name}_ROOTS, "
                 f"{layout.name}_NODES, {_f(layout.base_logit)}, {_f(layout.leaf_scale)}}};")
    lines.append("")
    lines.append(f"}}  // namespace {layout.library_ns}::{layout.namespace}")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
