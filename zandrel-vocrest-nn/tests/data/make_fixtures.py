#!/usr/bin/python3
"""Writes the small ONNX graphs the tests run, with expected outputs computed by numpy.

Run once with Debian's python3-onnx and python3-numpy:  /usr/bin/python3 make_fixtures.py
Outputs: standin/*.onnx (networks with the wrappers' exact interfaces) and
ops/<case>/{model.onnx, input_N.pb, output_N.pb} (one operator or a short chain per case).
"""
import math
import os
import shutil

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(7)


def model(nodes, inputs, outputs, inits=(), opset=17, name="g"):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(inits))
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
    m.ir_version = 8
    return m


def vi(name, dtype, shape):
    return helper.make_tensor_value_info(name, dtype, shape)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


F = TensorProto.FLOAT

# ---- stand-in networks ---------------------------------------------------------


def save_without_each_output(m, out, stem):
    # The same network with one of its outputs left out: {stem}_no_{output}.onnx.
    for k, port in enumerate(m.graph.output):
        cut = onnx.ModelProto()
        cut.CopyFrom(m)
        del cut.graph.output[k]
        onnx.save(cut, os.path.join(out, f"{stem}_no_{port.name}.onnx"))


def standins():
    out = os.path.join(HERE, "standin")
    os.makedirs(out, exist_ok=True)

    # SwiftF0: pitch = the first sample of each 256-sample frame (as double), confidence = the
    # frame's peak |sample|. frames = ceil(samples / 256), so that a short signal still gives
    # one frame. fmin/fmax clamp the pitch.
    nodes = [
        helper.make_node("Pad", ["audio_in", "tail"], ["audio"], mode="constant"),
        helper.make_node("Shape", ["audio"], ["shape"]),
        helper.make_node("Gather", ["shape", "one"], ["len"], axis=0),
        helper.make_node("Div", ["len", "hop"], ["frames"]),
        helper.make_node("Mul", ["frames", "hop"], ["used"]),
        helper.make_node("Unsqueeze", ["used", "zero_axis"], ["used1"]),
        helper.make_node("Slice", ["audio", "zero1", "used1", "one1"], ["cut"]),
        helper.make_node("Reshape", ["cut", "frame_shape"], ["framed"]),
        helper.make_node("Gather", ["framed", "zero"], ["first"], axis=2),
        helper.make_node("Max", ["first", "fmin"], ["lo"]),
        helper.make_node("Min", ["lo", "fmax"], ["clamped"]),
        helper.make_node("Cast", ["clamped"], ["pitch"], to=TensorProto.DOUBLE),
        helper.make_node("Abs", ["framed"], ["mag"]),
        helper.make_node("ReduceMax", ["mag"], ["confidence"], axes=[2], keepdims=0),
    ]
    inits = [const("one", np.int64(1)), const("zero", np.int64(0)), const("hop", np.int64(256)),
             const("zero_axis", np.array([0], np.int64)), const("zero1", np.array([0], np.int64)),
             const("one1", np.array([1], np.int64)), const("frame_shape", np.array([1, -1, 256], np.int64)),
             const("tail", np.array([0, 0, 0, 255], np.int64))]
    nodes[0].input[0] = "audio"
    nodes[0].output[0] = "audio_padded"
    for n in nodes[1:]:
        for i, name in enumerate(n.input):
            if name == "audio":
                n.input[i] = "audio_padded"
    m = model(nodes, [vi("audio", F, [1, "samples"]), vi("fmin", F, []), vi("fmax", F, [])],
              [vi("pitch", TensorProto.DOUBLE, [1, "frames"]), vi("confidence", F, [1, "frames"])], inits)
    onnx.save(m, os.path.join(out, "swiftf0.onnx"))
    save_without_each_output(m, out, "swiftf0")

    # Beat This: beat = column 0 of each spectrogram row, downbeat = column 1 plus the row's
    # position in the chunk (which shows the chunk a stitched frame came from).
    nodes = [
        helper.make_node("Gather", ["spect", "c0"], ["beat"], axis=2),
        helper.make_node("Gather", ["spect", "c1"], ["col1"], axis=2),
        helper.make_node("Add", ["col1", "position"], ["downbeat"]),
    ]
    m = model(nodes, [vi("spect", F, [1, 1500, 128])], [vi("beat", F, [1, 1500]), vi("downbeat", F, [1, 1500])],
              [const("c0", np.int64(0)), const("c1", np.int64(1)), const("position", np.arange(1500, dtype=np.float32))])
    onnx.save(m, os.path.join(out, "beat_this.onnx"))
    save_without_each_output(m, out, "beat_this")

    # BoundaryNet: logits = sum of the 35 features of each frame.
    m = model([helper.make_node("ReduceSum", ["features", "axis1"], ["logits"], keepdims=1)],
              [vi("features", F, [1, 35, "frames"])], [vi("logits", F, [1, 1, "frames"])],
              [const("axis1", np.array([1], np.int64))])
    onnx.save(m, os.path.join(out, "boundary.onnx"))

    # FrontendNet: softmax over the first six mel channels.
    nodes = [helper.make_node("Slice", ["mel", "s0", "s6", "ax1"], ["first6"]),
             helper.make_node("Softmax", ["first6"], ["posteriors"], axis=1)]
    m = model(nodes, [vi("mel", F, [1, 64, "frames"])], [vi("posteriors", F, [1, 6, "frames"])],
              [const("s0", np.array([0], np.int64)), const("s6", np.array([6], np.int64)),
               const("ax1", np.array([1], np.int64))])
    onnx.save(m, os.path.join(out, "frontend.onnx"))

    # Boundary v3/v4: heat = seq channel 0, offset = mel channel 0, off_heat = post channel 0,
    # presence = seq channel 1.
    def pick(src, ch, dst):
        return [helper.make_node("Slice", [src, f"b{ch}", f"e{ch}", "ax1"], [dst])]
    inits = [const("ax1", np.array([1], np.int64))]
    for ch in (0, 1):
        inits += [const(f"b{ch}", np.array([ch], np.int64)), const(f"e{ch}", np.array([ch + 1], np.int64))]
    ins = [vi("seq", F, [1, 35, "frames"]), vi("mel", F, [1, 64, "frames"]), vi("post", F, [1, 6, "frames"])]
    v3 = pick("seq", 0, "heat") + pick("mel", 0, "offset")
    m = model(v3, ins, [vi("heat", F, [1, 1, "frames"]), vi("offset", F, [1, 1, "frames"])], inits)
    onnx.save(m, os.path.join(out, "boundary_v3.onnx"))
    v4 = v3 + pick("post", 0, "off_heat") + pick("seq", 1, "presence")
    m = model(v4, ins, [vi("heat", F, [1, 1, "frames"]), vi("offset", F, [1, 1, "frames"]),
                        vi("off_heat", F, [1, 1, "frames"]), vi("presence", F, [1, 1, "frames"])], inits)
    onnx.save(m, os.path.join(out, "boundary_v4.onnx"))

    # FCPE: salience row k = 360 copies of padded-input sample 432 + 160 k, for
    # k < floor(input / 160) - 5 (a network that gives a few rows fewer than a real one).
    nodes = [
        helper.make_node("Shape", ["audio"], ["shape"]),
        helper.make_node("Gather", ["shape", "one"], ["len"], axis=0),
        helper.make_node("Div", ["len", "hop"], ["rows_all"]),
        helper.make_node("Sub", ["rows_all", "five"], ["rows"]),
        helper.make_node("Mul", ["rows", "hop"], ["span"]),
        helper.make_node("Add", ["span", "pad"], ["end"]),
        helper.make_node("Unsqueeze", ["end", "zero_axis"], ["end1"]),
        helper.make_node("Slice", ["audio", "pad1", "end1", "one1"], ["cut"]),
        helper.make_node("Reshape", ["cut", "frame_shape"], ["framed"]),
        helper.make_node("Slice", ["framed", "zero1", "one1", "two1"], ["first"]),
        helper.make_node("Expand", ["first", "row_shape"], ["salience"]),
    ]
    inits = [const("one", np.int64(1)), const("hop", np.int64(160)), const("five", np.int64(5)),
             const("pad", np.int64(432)), const("zero_axis", np.array([0], np.int64)),
             const("pad1", np.array([432], np.int64)), const("one1", np.array([1], np.int64)),
             const("zero1", np.array([0], np.int64)), const("two1", np.array([2], np.int64)),
             const("frame_shape", np.array([1, -1, 160], np.int64)), const("row_shape", np.array([1, 1, 360], np.int64))]
    m = model(nodes, [vi("audio", F, [1, "samples"])], [vi("salience", F, [1, "frames", 360])], inits)
    onnx.save(m, os.path.join(out, "fcpe.onnx"))


# ---- operator cases --------------------------------------------------------------

cases = []


def case(name, nodes, inputs, outputs, inits=(), opset=17):
    """inputs/outputs: lists of (name, array)."""
    cases.append((name, nodes, inputs, outputs, inits, opset))


def dtype_of(a):
    return helper.np_dtype_to_tensor_dtype(a.dtype) if hasattr(helper, "np_dtype_to_tensor_dtype") else \
        onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[a.dtype]


def write_cases():
    root = os.path.join(HERE, "ops")
    if os.path.isdir(root):
        shutil.rmtree(root)
    for name, nodes, inputs, outputs, inits, opset in cases:
        d = os.path.join(root, name)
        os.makedirs(d)
        ins = [vi(n, dtype_of(a), list(a.shape)) for n, a in inputs]
        outs = [vi(n, dtype_of(a), None) for n, a in outputs]
        onnx.save(model(nodes, ins, outs, inits, opset), os.path.join(d, "model.onnx"))
        for i, (n, a) in enumerate(inputs):
            t = numpy_helper.from_array(a, n)
            open(os.path.join(d, f"input_{i}.pb"), "wb").write(t.SerializeToString())
        for i, (n, a) in enumerate(outputs):
            t = numpy_helper.from_array(a, n)
            open(os.path.join(d, f"output_{i}.pb"), "wb").write(t.SerializeToString())


def r(*shape):
    return rng.standard_normal(shape).astype(np.float32)


def conv_ref(x, w, b, strides, dilations, pads, group):
    # x [N, C, H, W], w [M, C/g, kh, kw]; pads (top, left, bottom, right)
    n, c, h, wd = x.shape
    m, cg, kh, kw = w.shape
    xp = np.pad(x, ((0, 0), (0, 0), (pads[0], pads[2]), (pads[1], pads[3])))
    oh = (xp.shape[2] - ((kh - 1) * dilations[0] + 1)) // strides[0] + 1
    ow = (xp.shape[3] - ((kw - 1) * dilations[1] + 1)) // strides[1] + 1
    y = np.zeros((n, m, oh, ow), np.float64)
    mg = m // group
    for g in range(group):
        for oc in range(g * mg, (g + 1) * mg):
            for ic in range(cg):
                for ky in range(kh):
                    for kx in range(kw):
                        ys = ky * dilations[0]
                        xs = kx * dilations[1]
                        patch = xp[:, g * cg + ic, ys: ys + strides[0] * (oh - 1) + 1: strides[0],
                                   xs: xs + strides[1] * (ow - 1) + 1: strides[1]]
                        y[:, oc] += w[oc, ic, ky, kx] * patch
            if b is not None:
                y[:, oc] += b[oc]
    return y.astype(np.float32)


def build_cases():
    # Dilated, grouped 1-d convolution with explicit pads (a boundary-network layer).
    x, w, b = r(1, 4, 20), r(6, 2, 3), r(6)
    y = conv_ref(x[:, :, None, :], w[:, :, None, :], b, (1, 1), (1, 2), (0, 2, 0, 2), 2)[:, :, 0, :]
    case("conv1d_dilated_grouped", [helper.make_node("Conv", ["x", "w", "b"], ["y"], dilations=[2], group=2, pads=[2, 2])],
         [("x", x)], [("y", y)], [const("w", w), const("b", b)])
    # Depthwise 1-d convolution, stride 2, no bias.
    x, w = r(1, 3, 17), r(3, 1, 4)
    y = conv_ref(x[:, :, None, :], w[:, :, None, :], None, (1, 2), (1, 1), (0, 1, 0, 2), 3)[:, :, 0, :]
    case("conv1d_depthwise_stride", [helper.make_node("Conv", ["x", "w"], ["y"], strides=[2], group=3, pads=[1, 2])],
         [("x", x)], [("y", y)], [const("w", w)])
    # 2-d convolution SAME_UPPER 5x5 then Relu (the pitch network's layers).
    x, w, b = r(1, 3, 9, 11), r(4, 3, 5, 5), r(4)
    y = np.maximum(conv_ref(x, w, b, (1, 1), (1, 1), (2, 2, 2, 2), 1), 0)
    case("conv2d_same_relu", [helper.make_node("Conv", ["x", "w", "b"], ["c"], auto_pad="SAME_UPPER", kernel_shape=[5, 5]),
                              helper.make_node("Relu", ["c"], ["y"])], [("x", x)], [("y", y)], [const("w", w), const("b", b)])
    # 2-d, stride 2, dilation (2, 1), asymmetric pads.
    x, w = r(2, 2, 10, 9), r(3, 2, 3, 2)
    y = conv_ref(x, w, None, (2, 2), (2, 1), (1, 0, 2, 1), 1)
    case("conv2d_strided_dilated", [helper.make_node("Conv", ["x", "w"], ["y"], strides=[2, 2], dilations=[2, 1], pads=[1, 0, 2, 1])],
         [("x", x)], [("y", y)], [const("w", w)])

    x, s, bb, mu, var = r(2, 3, 5), r(3), r(3), r(3), np.abs(r(3)) + 0.5
    y = (x - mu[None, :, None]) / np.sqrt(var[None, :, None] + 1e-3) * s[None, :, None] + bb[None, :, None]
    case("batch_normalization", [helper.make_node("BatchNormalization", ["x", "s", "b", "m", "v"], ["y"], epsilon=1e-3)],
         [("x", x)], [("y", y.astype(np.float32))], [const("s", s), const("b", bb), const("m", mu), const("v", var.astype(np.float32))])

    a, bm = r(2, 3, 4, 5), r(3, 5, 6)
    case("matmul_broadcast", [helper.make_node("MatMul", ["a", "b"], ["y"])], [("a", a), ("b", bm)], [("y", (a @ bm).astype(np.float32))])
    a, bm = r(4), r(2, 4, 3)
    case("matmul_vector", [helper.make_node("MatMul", ["a", "b"], ["y"])], [("a", a), ("b", bm)], [("y", (a @ bm).astype(np.float32))])
    a, bm, c = r(4, 3), r(5, 3), r(5)
    case("gemm_transb_bias", [helper.make_node("Gemm", ["a", "b", "c"], ["y"], transB=1, alpha=0.5, beta=2.0)],
         [("a", a), ("b", bm), ("c", c)], [("y", (0.5 * a @ bm.T + 2.0 * c).astype(np.float32))])

    x = r(2, 3, 4)
    e = np.exp(x - x.max(axis=1, keepdims=True))
    case("softmax_axis1", [helper.make_node("Softmax", ["x"], ["y"], axis=1)], [("x", x)], [("y", (e / e.sum(axis=1, keepdims=True)).astype(np.float32))])
    x, g, bb = r(2, 3, 8), r(8), r(8)
    mu = x.mean(axis=-1, keepdims=True)
    sd = np.sqrt(((x - mu) ** 2).mean(axis=-1, keepdims=True) + 1e-5)
    case("layer_normalization", [helper.make_node("LayerNormalization", ["x", "g", "b"], ["y"], axis=-1)],
         [("x", x)], [("y", ((x - mu) / sd * g + bb).astype(np.float32))], [const("g", g), const("b", bb)])
    x = r(2, 3, 4)
    case("reduce_mean_keep", [helper.make_node("ReduceMean", ["x"], ["y"], axes=[0, 2], keepdims=1)], [("x", x)],
         [("y", x.mean(axis=(0, 2), keepdims=True).astype(np.float32))])
    case("reduce_sum_input_axes", [helper.make_node("ReduceSum", ["x", "ax"], ["y"], keepdims=0)], [("x", x)],
         [("y", x.sum(axis=1).astype(np.float32))], [const("ax", np.array([-2], np.int64))])
    case("reduce_l2", [helper.make_node("ReduceL2", ["x"], ["y"], axes=[-1], keepdims=1)], [("x", x)],
         [("y", np.sqrt((x.astype(np.float64) ** 2).sum(axis=-1, keepdims=True)).astype(np.float32))])

    x = r(3, 5)
    erf = np.vectorize(math.erf)
    chain = [helper.make_node("Sigmoid", ["x"], ["s"]), helper.make_node("Tanh", ["s"], ["t"]),
             helper.make_node("Erf", ["t"], ["e"]), helper.make_node("Neg", ["e"], ["n"]),
             helper.make_node("Exp", ["n"], ["x1"]), helper.make_node("Sin", ["x1"], ["si"]),
             helper.make_node("Cos", ["si"], ["co"]), helper.make_node("Dropout", ["co"], ["y"], ratio=0.5)]
    v = np.cos(np.sin(np.exp(-erf(np.tanh(1 / (1 + np.exp(-x.astype(np.float64))))))))
    case("unary_chain", chain, [("x", x)], [("y", v.astype(np.float32))])
    x = r(4, 6) * 3
    gelu = 0.5 * x * (1 + erf(x.astype(np.float64) / math.sqrt(2)))
    case("gelu", [helper.make_node("Gelu", ["x"], ["y"])], [("x", x)], [("y", gelu.astype(np.float32))], opset=20)

    a, bm = r(3, 4), r(4)
    nodes = [helper.make_node("Greater", ["a", "b"], ["gt"]), helper.make_node("Less", ["a", "b"], ["lt"]),
             helper.make_node("Not", ["lt"], ["nlt"]), helper.make_node("Equal", ["gt", "nlt"], ["same"]),
             helper.make_node("Where", ["gt", "a", "b"], ["y"])]
    bmx = np.broadcast_to(bm, a.shape)
    case("compare_where", nodes, [("a", a), ("b", bm)],
         [("y", np.where(a > bmx, a, bmx).astype(np.float32)), ("same", np.equal(a > bmx, ~(a < bmx)))])
    x = r(3, 4) * 2
    case("clip_inputs", [helper.make_node("Clip", ["x", "lo", "hi"], ["y"])], [("x", x)],
         [("y", np.clip(x, -0.5, 0.75))], [const("lo", np.float32(-0.5)), const("hi", np.float32(0.75))])
    x = r(2, 7, 3)
    case("split_sizes", [helper.make_node("Split", ["x", "sp"], ["p", "q"], axis=1)], [("x", x)],
         [("p", x[:, :3]), ("q", x[:, 3:])], [const("sp", np.array([3, 4], np.int64))], opset=13)
    case("flatten", [helper.make_node("Flatten", ["x"], ["y"], axis=2)], [("x", x)], [("y", x.reshape(14, 3))])
    # Constant, ConstantOfShape, Range, Tile and Cast building a position ramp.
    nodes = [helper.make_node("Constant", [], ["n"], value=numpy_helper.from_array(np.array(5, np.int64))),
             helper.make_node("Range", ["start", "n", "step"], ["idx"]),
             helper.make_node("Cast", ["idx"], ["f"], to=TensorProto.FLOAT),
             helper.make_node("Unsqueeze", ["f", "ax0"], ["row"]),
             helper.make_node("Tile", ["row", "reps"], ["tiled"]),
             helper.make_node("ConstantOfShape", ["shape"], ["fill"], value=numpy_helper.from_array(np.array([0.25], np.float32))),
             helper.make_node("Add", ["tiled", "fill"], ["s"]),
             helper.make_node("Add", ["s", "x"], ["y"])]
    x = r(2, 5)
    case("constant_range_tile", nodes, [("x", x)], [("y", (np.tile(np.arange(5, dtype=np.float32), (2, 1)) + 0.25 + x).astype(np.float32))],
         [const("start", np.int64(0)), const("step", np.int64(1)), const("ax0", np.array([0], np.int64)),
          const("reps", np.array([2, 1], np.int64)), const("shape", np.array([2, 5], np.int64))])
    x = r(2, 6)
    case("pad_reflect", [helper.make_node("Pad", ["x", "p"], ["y"], mode="reflect")], [("x", x)],
         [("y", np.pad(x, ((0, 1), (3, 2)), mode="reflect"))], [const("p", np.array([0, 3, 1, 2], np.int64))])
    x = r(4, 10)
    case("slice_negative_step", [helper.make_node("Slice", ["x", "st", "en", "ax", "sp"], ["y"])], [("x", x)],
         [("y", x[:, -2:0:-3])], [const("st", np.array([-2], np.int64)), const("en", np.array([0], np.int64)),
                                  const("ax", np.array([1], np.int64)), const("sp", np.array([-3], np.int64))])
    x = r(5, 3)
    case("gather_negative", [helper.make_node("Gather", ["x", "i"], ["y"], axis=0)], [("x", x)],
         [("y", x[np.array([[-1, 0], [2, -5]])])], [const("i", np.array([[-1, 0], [2, -5]], np.int64))])
    x = r(3, 1)
    case("expand", [helper.make_node("Expand", ["x", "s"], ["y"])], [("x", x)], [("y", np.broadcast_to(x, (2, 3, 4)).copy())],
         [const("s", np.array([2, 1, 4], np.int64))])
    a, bm = r(2, 3), r(2, 2)
    case("concat_transpose", [helper.make_node("Concat", ["a", "b"], ["c"], axis=1), helper.make_node("Transpose", ["c"], ["y"], perm=[1, 0])],
         [("a", a), ("b", bm)], [("y", np.concatenate([a, bm], axis=1).T.copy())])
    x = r(3, 6)
    case("argmax_pow_div", [helper.make_node("ArgMax", ["x"], ["i"], axis=1, keepdims=0),
                            helper.make_node("Pow", ["x", "two"], ["p"]), helper.make_node("Div", ["p", "three"], ["y"])],
         [("x", x)], [("i", x.argmax(axis=1).astype(np.int64)), ("y", (x * x / 3).astype(np.float32))],
         [const("two", np.float32(2)), const("three", np.float32(3))])
    a, bm = r(3, 4), r(4, 5)
    case("einsum_matmul", [helper.make_node("Einsum", ["a", "b"], ["y"], equation="ij,jk->ik")], [("a", a), ("b", bm)],
         [("y", np.einsum("ij,jk->ik", a, bm).astype(np.float32))])
    a, bm = r(4), r(3)
    case("einsum_outer", [helper.make_node("Einsum", ["a", "b"], ["y"], equation="i,j->ij")], [("a", a), ("b", bm)],
         [("y", np.einsum("i,j->ij", a, bm).astype(np.float32))])
    x, u = r(4, 3), r(2, 3)
    ref = x.copy()
    ref[[2, 0]] = u
    case("scatter_nd", [helper.make_node("ScatterND", ["x", "i", "u"], ["y"])], [("x", x), ("u", u)], [("y", ref)],
         [const("i", np.array([[2], [0]], np.int64))])
    # STFT with a window, one-sided, on a [batch, length] signal.
    sig = r(2, 300)
    win = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(64) / 64)).astype(np.float32)
    frames = (300 - 64) // 16 + 1
    spec = np.stack([np.stack([np.fft.rfft(sig[b, f * 16: f * 16 + 64].astype(np.float64) * win) for f in range(frames)])
                     for b in range(2)])
    case("stft", [helper.make_node("STFT", ["x", "step", "w", "len"], ["y"], onesided=1)], [("x", sig)],
         [("y", np.stack([spec.real, spec.imag], axis=-1).astype(np.float32))],
         [const("step", np.int64(16)), const("w", win), const("len", np.int64(64))], opset=17)
    # A non-power-of-two frame without a window, full spectrum.
    sig = r(1, 40, 1)
    spec = np.stack([np.fft.fft(sig[0, f * 10: f * 10 + 12, 0].astype(np.float64)) for f in range(3)])[None]
    case("stft_full_odd_length", [helper.make_node("STFT", ["x", "step", "", "len"], ["y"], onesided=0)], [("x", sig)],
         [("y", np.stack([spec.real, spec.imag], axis=-1).astype(np.float32))],
         [const("step", np.int64(10)), const("len", np.int64(12))], opset=17)
    # Shape arithmetic with free dimensions: reshape by a computed shape, squeeze, int64 maths.
    x = r(1, 6, 4)
    nodes = [helper.make_node("Shape", ["x"], ["s"]), helper.make_node("Gather", ["s", "i1"], ["d1"], axis=0),
             helper.make_node("Gather", ["s", "i2"], ["d2"], axis=0), helper.make_node("Mul", ["d1", "d2"], ["flat"]),
             helper.make_node("Unsqueeze", ["flat", "ax0"], ["flat1"]), helper.make_node("Concat", ["one1", "flat1"], ["shape"], axis=0),
             helper.make_node("Reshape", ["x", "shape"], ["r"]), helper.make_node("Squeeze", ["r", "ax0"], ["y"])]
    case("shape_arithmetic", nodes, [("x", x)], [("y", x.reshape(24))],
         [const("i1", np.int64(1)), const("i2", np.int64(2)), const("ax0", np.array([0], np.int64)), const("one1", np.array([1], np.int64))])

    # A NaN anywhere in a row makes its maximum NaN (numpy's max, not fmax).
    x = r(3, 5)
    x[1, 2] = np.nan
    case("reduce_max_nan", [helper.make_node("ReduceMax", ["x"], ["y"], axes=[1], keepdims=0)], [("x", x)],
         [("y", x.max(axis=1))])
    # Tied maxima: the first index by default, the last with select_last_index.
    x = np.array([[1, 3, 3, 0], [2, 2, 2, 2], [-1, 5, 0, 5]], np.float32)
    case("argmax_ties", [helper.make_node("ArgMax", ["x"], ["first"], axis=1, keepdims=0),
                         helper.make_node("ArgMax", ["x"], ["last"], axis=1, keepdims=0, select_last_index=1)],
         [("x", x)], [("first", np.array([1, 0, 1], np.int64)), ("last", np.array([2, 3, 3], np.int64))])
    # Rows whose variance is of the order of epsilon: epsilon goes inside the square root.
    x = (1.0 + 3e-3 * r(2, 8)).astype(np.float32)
    g, bb = r(8), r(8)
    x64 = x.astype(np.float64)
    mu = x64.mean(axis=-1, keepdims=True)
    sd = np.sqrt(((x64 - mu) ** 2).mean(axis=-1, keepdims=True) + 1e-5)
    case("layer_normalization_tiny_variance", [helper.make_node("LayerNormalization", ["x", "g", "b"], ["y"], axis=-1)],
         [("x", x)], [("y", ((x64 - mu) / sd * g + bb).astype(np.float32))], [const("g", g), const("b", bb)])
    # An even kernel: SAME_UPPER puts the odd pad at the end, SAME_LOWER at the start.
    x, w = r(1, 2, 7, 6), r(3, 2, 4, 2)
    for mode, pads in (("SAME_UPPER", (1, 0, 2, 1)), ("SAME_LOWER", (2, 1, 1, 0))):
        case("conv2d_even_kernel_" + mode.lower(), [helper.make_node("Conv", ["x", "w"], ["y"], auto_pad=mode)],
             [("x", x)], [("y", conv_ref(x, w, None, (1, 1), (1, 1), pads, 1))], [const("w", w)])
    # A whole axis reversed by a negative step, down to and including element 0.
    x = r(3, 6)
    case("slice_reverse_axis", [helper.make_node("Slice", ["x", "st", "en", "ax", "sp"], ["y"])], [("x", x)],
         [("y", x[:, ::-1].copy())], [const("st", np.array([-1], np.int64)), const("en", np.array([-2**63], np.int64)),
                                      const("ax", np.array([1], np.int64)), const("sp", np.array([-1], np.int64))])


def errors():
    out = os.path.join(HERE, "errors")
    os.makedirs(out, exist_ok=True)
    x = vi("x", F, [1, "n"])
    y = vi("y", F, [1, "n"])
    onnx.save(model([helper.make_node("Relu", ["x"], ["h"]), helper.make_node("FancyWarp", ["h"], ["y"])], [x], [y]),
              os.path.join(out, "unknown_operator.onnx"))
    onnx.save(model([helper.make_node("Relu", ["x"], ["y"], wobble=3)], [x], [y]), os.path.join(out, "unknown_attribute.onnx"))
    onnx.save(model([helper.make_node("Pad", ["x", "p"], ["y"], mode="wrap")], [x], [y], [const("p", np.array([0, 1, 0, 1], np.int64))]),
              os.path.join(out, "unsupported_mode.onnx"))
    onnx.save(model([helper.make_node("Reshape", ["x", "s"], ["y"])], [x], [y], [const("s", np.array([3, -1], np.int64))]),
              os.path.join(out, "bad_reshape.onnx"))
    onnx.save(model([helper.make_node("Expand", ["x", "s"], ["y"])], [x], [y],
                    [const("s", np.array([100000, 100000, 100000, 1], np.int64))]), os.path.join(out, "huge_expand.onnx"))
    # Sizes a file declares that fit in 64 bits but would take gigabytes.
    onnx.save(model([helper.make_node("Expand", ["x", "s"], ["y"])], [x], [y],
                    [const("s", np.array([8192, 65536, 1], np.int64))]), os.path.join(out, "large_expand.onnx"))
    onnx.save(model([helper.make_node("STFT", ["x", "step", "", "len"], ["y"], onesided=1)], [x], [vi("y", F, None)],
                    [const("step", np.array(1, np.int64)), const("len", np.array(1 << 40, np.int64))]),
              os.path.join(out, "long_stft_frame.onnx"))
    # Range over an empty start (the caller's input) and over the whole int64 range.
    onnx.save(model([helper.make_node("Range", ["x", "lim", "d"], ["y"])], [vi("x", F, ["n"])], [vi("y", F, None)],
                    [const("lim", np.array(4, np.float32)), const("d", np.array(1, np.float32))]),
              os.path.join(out, "range_empty_start.onnx"))
    onnx.save(model([helper.make_node("Range", ["a", "b", "d"], ["r"]), helper.make_node("Cast", ["r"], ["y"], to=F)], [x], [y],
                    [const("a", np.array(-2**63, np.int64)), const("b", np.array(2**63 - 1, np.int64)),
                     const("d", np.array(1, np.int64))]),
              os.path.join(out, "range_overflow.onnx"))
    # The whole int64 range in steps so wide that the later steps' offsets pass the top of int64.
    onnx.save(model([helper.make_node("Range", ["a", "b", "d"], ["r"]), helper.make_node("Cast", ["r"], ["y"], to=F)], [x], [y],
                    [const("a", np.array(-2**63, np.int64)), const("b", np.array(2**63 - 1, np.int64)),
                     const("d", np.array(45080077402111, np.int64))]),
              os.path.join(out, "range_wide_step.onnx"))
    # Integer arithmetic at the ends of int64: it wraps, and nothing traps.
    ends = const("a", np.array([2**63 - 1, -2**63], np.int64))
    ones = const("b", np.array([1, -1], np.int64))
    nodes = []
    outs = []
    for op in ["Add", "Sub", "Mul", "Div", "Mod"]:
        nodes += [helper.make_node(op, ["a", "b"], [op.lower() + "_i"]), helper.make_node("Cast", [op.lower() + "_i"], [op.lower()], to=F)]
        outs.append(vi(op.lower(), F, [2]))
    onnx.save(model(nodes, [], outs, [ends, ones]), os.path.join(out, "int64_ends.onnx"))
    onnx.save(model([helper.make_node("Reshape", ["x", "s"], ["y"])], [x], [y], [const("s", np.array([2**62, 8, -1], np.int64))]),
              os.path.join(out, "reshape_overflow.onnx"))
    onnx.save(model([helper.make_node("Relu", ["x"], ["y"]), helper.make_node("Abs", ["x"], [])], [x], [y]),
              os.path.join(out, "node_without_output.onnx"))
    onnx.save(model([helper.make_node("Relu", ["x"], ["y", "z"])], [x], [y, vi("z", F, [1, "n"])]),
              os.path.join(out, "relu_two_outputs.onnx"))
    # An initializer whose dimensions multiply past any element count.
    huge = TensorProto(name="w", data_type=F, dims=[2**40, 2**40])
    onnx.save(model([helper.make_node("Add", ["x", "w"], ["y"])], [x], [y], [huge]), os.path.join(out, "huge_initializer.onnx"))


def conv_with_weight_input():
    # Conv whose weights are an input, so tests can drive any size against their own reference.
    out = os.path.join(HERE, "standin")
    node = helper.make_node("Conv", ["x", "w"], ["y"], pads=[2, 2, 2, 2], dilations=[2, 1])
    m = model([node], [vi("x", F, [1, "c", "h", "w"]), vi("w", F, ["m", "c", 3, 5])], [vi("y", F, None)])
    onnx.save(m, os.path.join(out, "conv_weights_input.onnx"))


def conv_grouped_with_weight_input():
    # Grouped Conv with bias and a Relu after it, weights and bias as inputs, any batch.
    out = os.path.join(HERE, "standin")
    nodes = [helper.make_node("Conv", ["x", "w", "b"], ["c"], auto_pad="SAME_UPPER", group=2),
             helper.make_node("Relu", ["c"], ["y"])]
    m = model(nodes, [vi("x", F, ["n", "c", "h", "w"]), vi("w", F, ["m", "cg", 5, 5]), vi("b", F, ["m"])],
              [vi("y", F, None)])
    onnx.save(m, os.path.join(out, "conv_grouped_weights_input.onnx"))


if __name__ == "__main__":
    errors()
    conv_with_weight_input()
    conv_grouped_with_weight_input()
    standins()
    build_cases()
    write_cases()
    print("wrote", len(cases), "operator cases")
