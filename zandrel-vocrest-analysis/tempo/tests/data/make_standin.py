#!/usr/bin/python3
"""Writes the stand-in beat network the neural beat tests run: the interface of the Beat This
network (input "spect" of 1 x 1500 x 128 log-mel rows, outputs "beat" and "downbeat" of
1 x 1500 logits) with activations chosen by hand: the mean of each row less 0.5, so that
every loud click is a beat and silence is none. The downbeat output is the beat output.

Run once with Debian's python3-onnx:  /usr/bin/python3 make_standin.py
"""
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
F = TensorProto.FLOAT

nodes = [
    helper.make_node("ReduceMean", ["spect"], ["mean"], axes=[2], keepdims=0),
    helper.make_node("Sub", ["mean", "half"], ["beat"]),
    helper.make_node("Identity", ["beat"], ["downbeat"]),
]
graph = helper.make_graph(
    nodes, "beat_standin", [helper.make_tensor_value_info("spect", F, [1, 1500, 128])],
    [helper.make_tensor_value_info("beat", F, [1, 1500]), helper.make_tensor_value_info("downbeat", F, [1, 1500])],
    initializer=[numpy_helper.from_array(np.asarray(0.5, dtype=np.float32), "half")])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, os.path.join(HERE, "beat_standin.onnx"))
