#!/usr/bin/python3
"""Rewrites PaddleOCR's PP-OCRv4 Chinese detection and recognition graphs (ONNX) into
forms that OpenCV 4.6's DNN module loads and runs correctly, with the same arithmetic.

    convert-ocr-models.py SOURCE_DIR OUTPUT_DIR

SOURCE_DIR holds ch_PP-OCRv4_det_infer.onnx, ch_PP-OCRv4_rec_infer.onnx and
ppocr_keys_v1.txt as published; OUTPUT_DIR receives ppocr-det.onnx, ppocr-rec.onnx and
ppocr-keys.txt.

What OpenCV 4.6 cannot take as published, and what stands in for it:
- detection: Clip with its bounds as inputs (4.6 reads only the attribute form); batch
  normalisations and the transposed convolutions' separate bias additions, which 4.6 fuses
  again at every new input size and then returns zeros: all folded into the weights here.
- recognition: the transformer neck computes its reshapes from Shape / Cast / Slice chains
  at run time, which 4.6 cannot import. Batch size is always one, so the tokens are kept as
  one 2-D matrix (tokens x channels) and every product is a fixed 2-D one: one per head for
  queries, keys and values, LayerNorm as OpenCV's own per-row normalisation (instance
  normalisation over a tokens x 1 x channels view) with its scale and shift folded into the
  next product. Each 5 x 5 depthwise convolution becomes four 3 x 3 ones with shifted
  padding, summed: 4.6 has a fast path only for 3 x 3 kernels.
Runs with Debian's python3-onnx and python3-numpy only.
"""
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


class Graph:
    """The nodes of a graph with every Constant node turned into a named array."""

    def __init__(self, model):
        self.model = model
        self.consts = {}
        self.nodes = []
        for init in model.graph.initializer:
            self.consts[init.name] = numpy_helper.to_array(init)
        for node in model.graph.node:
            if node.op_type == "Constant":
                self.consts[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
            else:
                self.nodes.append(node)
        self.counter = 0

    def fresh(self, stem):
        self.counter += 1
        return "sv.%s.%d" % (stem, self.counter)

    def const(self, array, stem="c"):
        name = self.fresh(stem)
        self.consts[name] = np.ascontiguousarray(array)
        return name

    def producer(self, name):
        for n in self.nodes:
            if name in n.output:
                return n
        return None

    def consumers(self, name):
        return [n for n in self.nodes if name in n.input]

    def is_const(self, name):
        return name in self.consts

    def save(self, path, opset):
        used = set()
        for n in self.nodes:
            used.update(n.input)
        inits = [numpy_helper.from_array(np.asarray(v), k) for k, v in self.consts.items() if k in used]
        g = self.model.graph
        graph = helper.make_graph(self.nodes, g.name, list(g.input), list(g.output), inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)],
                                  producer_name="sabrevane-convert-ocr-models")
        model.ir_version = self.model.ir_version
        onnx.checker.check_model(model)
        onnx.save(model, path)


def attr(node, name, default=None):
    for a in node.attribute:
        if a.name == name:
            return helper.get_attribute_value(a)
    return default


def set_attr(node, name, value):
    for i, a in enumerate(node.attribute):
        if a.name == name:
            del node.attribute[i]
            break
    node.attribute.append(helper.make_attribute(name, value))


def bn_scale_shift(g, bn):
    gamma, beta, mean, var = (g.consts[x].astype(np.float64) for x in bn.input[1:5])
    eps = attr(bn, "epsilon", 1e-5)
    scale = gamma / np.sqrt(var + eps)
    return scale, beta - mean * scale


def rename_output(g, old, new):
    for n in g.nodes:
        for i, x in enumerate(n.input):
            if x == old:
                n.input[i] = new


def fold_batch_norms(g):
    """Conv -> BN and ConvTranspose (-> Add bias) (-> BN) into one layer with a bias."""
    for ct in [n for n in g.nodes if n.op_type == "ConvTranspose"]:
        if attr(ct, "group", 1) != 1:
            raise SystemExit("grouped transposed convolution")
        w = g.consts[ct.input[1]].astype(np.float64)  # (in, out, kh, kw)
        b = np.zeros(w.shape[1])
        out = ct.output[0]
        users = g.consumers(out)
        if len(users) == 1 and users[0].op_type == "Add" and g.is_const(users[0].input[1]):
            add = users[0]
            b = b + g.consts[add.input[1]].astype(np.float64).reshape(-1)
            out = add.output[0]
            g.nodes.remove(add)
            users = g.consumers(out)
        if len(users) == 1 and users[0].op_type == "BatchNormalization":
            bn = users[0]
            scale, shift = bn_scale_shift(g, bn)
            w = w * scale[None, :, None, None]
            b = b * scale + shift
            out = bn.output[0]
            g.nodes.remove(bn)
        del ct.input[1:]
        ct.input.extend([g.const(w.astype(np.float32), "w"), g.const(b.astype(np.float32), "b")])
        ct.output[0] = out

    for bn in [n for n in g.nodes if n.op_type == "BatchNormalization"]:
        conv = g.producer(bn.input[0])
        if conv is None or conv.op_type != "Conv" or len(g.consumers(conv.output[0])) != 1:
            raise SystemExit("unexpected batch normalisation after %s" % (conv.op_type if conv else "input"))
        scale, shift = bn_scale_shift(g, bn)
        w = g.consts[conv.input[1]].astype(np.float64)
        b = g.consts[conv.input[2]].astype(np.float64) if len(conv.input) > 2 else np.zeros(w.shape[0])
        w = w * scale[:, None, None, None]
        b = b * scale + shift
        del conv.input[1:]
        conv.input.extend([g.const(w.astype(np.float32), "w"), g.const(b.astype(np.float32), "b")])
        conv.output[0] = bn.output[0]
        g.nodes.remove(bn)


def clip_bounds_as_attributes(g):
    for n in g.nodes:
        if n.op_type == "Clip" and len(n.input) == 3:
            lo, hi = float(g.consts[n.input[1]]), float(g.consts[n.input[2]])
            del n.input[1:]
            set_attr(n, "min", lo)
            set_attr(n, "max", hi)


def split_depthwise_5x5(g):
    """A 5 x 5 depthwise convolution as the sum of four 3 x 3 ones over shifted windows."""
    for conv in [n for n in g.nodes if n.op_type == "Conv"]:
        if list(attr(conv, "kernel_shape", [])) != [5, 5] or list(attr(conv, "pads", [])) != [2, 2, 2, 2]:
            continue
        w = g.consts[conv.input[1]]
        if w.shape[1] != 1 or attr(conv, "group", 1) != w.shape[0]:
            continue
        b = g.consts[conv.input[2]] if len(conv.input) > 2 else np.zeros(w.shape[0], np.float32)
        strides = list(attr(conv, "strides", [1, 1]))
        parts = []
        at = g.nodes.index(conv)
        for a in (0, 2):
            for c in (0, 2):
                k = np.zeros((w.shape[0], 1, 3, 3), np.float32)
                for i in range(3):
                    for j in range(3):
                        # Each tap of the 5 x 5 kernel lands in exactly one of the four.
                        if (a == 0 and i + a > 2) or (a == 2 and i + a == 2):
                            continue
                        if (c == 0 and j + c > 2) or (c == 2 and j + c == 2):
                            continue
                        k[:, :, i, j] = w[:, :, i + a, j + c]
                inputs = [conv.input[0], g.const(k, "w")]
                if not parts:
                    inputs.append(g.const(b, "b"))
                out = g.fresh("dw")
                part = helper.make_node("Conv", inputs, [out], kernel_shape=[3, 3], strides=strides,
                                        pads=[2 - a, 2 - c, a, c], group=int(w.shape[0]), dilations=[1, 1])
                g.nodes.insert(at, part)
                at += 1
                parts.append(out)
        total = parts[0]
        for k, p in enumerate(parts[1:]):
            out = conv.output[0] if k == len(parts) - 2 else g.fresh("dwsum")
            g.nodes.insert(at, helper.make_node("Add", [total, p], [out]))
            at += 1
            total = out
        g.nodes.remove(conv)


def take(seq, op_type):
    """The next node of a type in a walk over the original neck."""
    while True:
        n = next(seq)
        if n.op_type == op_type:
            return n


def rebuild_neck(g):
    """Replaces the Shape-driven transformer neck with fixed 2-D products."""
    first_shape = next(n for n in g.nodes if n.op_type == "Shape")
    src = first_shape.input[0]  # (1, C, 1, T)
    # The neck ends in the Reshape + Transpose that feed the first convolution after it.
    start = g.nodes.index(first_shape)
    end = None
    for i in range(start, len(g.nodes)):
        if g.nodes[i].op_type == "Conv":
            end = i
            break
    back = g.nodes[end - 1]
    if back.op_type != "Transpose":
        raise SystemExit("unexpected end of the recognition neck")
    neck = g.nodes[start:end]
    conv_after = g.nodes[end]
    channels = g.consts[next(n for n in neck if n.op_type == "MatMul").input[1]].shape[0]

    # Read the neck's parameters in order.
    seq = iter(neck)

    def layer_norm():
        take(seq, "ReduceMean")
        eps = float(g.consts[take(seq, "Add").input[1]])
        gamma = g.consts[take(seq, "Mul").input[1]]
        beta = g.consts[take(seq, "Add").input[1]]
        return eps, gamma.astype(np.float64), beta.astype(np.float64)

    def linear():
        m = take(seq, "MatMul")
        while not g.is_const(m.input[1]):  # the attention's own products
            m = take(seq, "MatMul")
        a = take(seq, "Add")
        return g.consts[m.input[1]].astype(np.float64), g.consts[a.input[1]].astype(np.float64)

    blocks = []
    while True:
        try:
            ln1 = layer_norm()
        except StopIteration:
            raise SystemExit("recognition neck without its final normalisation")
        # A block starts with the attention product; the final normalisation is followed
        # only by the reshape back to (1, C, 1, T).
        rest = list(seq)
        if not any(n.op_type == "MatMul" for n in rest):
            final = ln1
            break
        seq = iter(rest)
        qkv = linear()
        scale_node = take(seq, "Mul")
        scale = float(g.consts[scale_node.input[1]])
        proj = linear()
        ln2 = layer_norm()
        fc1 = linear()
        fc2 = linear()
        blocks.append((ln1, qkv, scale, proj, ln2, fc1, fc2))

    # The head count from the reshape that splits queries, keys and values: (0, T, 3, H, D).
    casts = [n for n in neck if n.op_type == "Cast" and n.input[0] in g.consts]
    sizes = [int(np.asarray(g.consts[n.input[0]]).reshape(-1)[0]) for n in casts]
    i3 = sizes.index(3)
    heads, head_dim = sizes[i3 + 1], sizes[i3 + 2]
    if heads * head_dim != channels:
        raise SystemExit("unexpected attention shape")

    nodes = []

    def add(op, inputs, **attrs):
        out = g.fresh(op.lower())
        nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def shape_const(values):
        return g.const(np.array(values, np.int64), "shape")

    def normalized(x, eps):
        v = add("Reshape", [x, shape_const([-1, 1, channels])])
        v = add("InstanceNormalization", [v, g.const(np.ones(1, np.float32)), g.const(np.zeros(1, np.float32))],
                epsilon=eps)
        return add("Reshape", [v, shape_const([-1, channels])])

    def gemm(x, w, b):
        return add("Gemm", [x, g.const(w.T.astype(np.float32), "w"), g.const(b.astype(np.float32), "b")], transB=1)

    def folded(ln, w, b):
        """The product of a LayerNorm's output, with its scale and shift moved into w, b."""
        _, gamma, beta = ln
        return gamma[:, None] * w, beta @ w + b

    x = add("Reshape", [src, shape_const([channels, -1])])
    x = add("Transpose", [x], perm=[1, 0])  # tokens x channels
    for ln1, (wqkv, bqkv), sc, (wp, bp), ln2, (w1, b1), (w2, b2) in blocks:
        h = normalized(x, ln1[0])
        wqkv, bqkv = folded(ln1, wqkv, bqkv)
        outs = []
        for k in range(heads):
            def part(which, s=1.0):
                cols = slice(which * channels + k * head_dim, which * channels + (k + 1) * head_dim)
                return gemm(h, wqkv[:, cols] * s, bqkv[cols] * s)
            q = part(0, sc)
            kt = add("Transpose", [part(1)], perm=[1, 0])
            v = part(2)
            att = add("Softmax", [add("MatMul", [q, kt])], axis=1)
            outs.append(add("MatMul", [att, v]))
        o = add("Concat", outs, axis=1)
        x = add("Add", [x, gemm(o, wp, bp)])
        h = normalized(x, ln2[0])
        w1f, b1f = folded(ln2, w1, b1)
        f = gemm(h, w1f, b1f)
        f = add("Mul", [f, add("Sigmoid", [f])])
        x = add("Add", [x, gemm(f, w2, b2)])
    h = normalized(x, final[0])
    h = add("Transpose", [h], perm=[1, 0])
    nodes.append(helper.make_node("Reshape", [h, shape_const([1, channels, 1, -1])], [back.output[0]]))

    # The final LayerNorm's scale and shift go into the 1 x 1 convolution after the neck.
    _, gamma, beta = final
    w = g.consts[conv_after.input[1]].astype(np.float64)  # (out, C, 1, 1)
    b = g.consts[conv_after.input[2]].astype(np.float64) if len(conv_after.input) > 2 else np.zeros(w.shape[0])
    if w.shape[2:] != (1, 1):
        raise SystemExit("unexpected convolution after the recognition neck")
    b = b + w[:, :, 0, 0] @ beta
    w = w * gamma[None, :, None, None]
    del conv_after.input[1:]
    conv_after.input.extend([g.const(w.astype(np.float32), "w"), g.const(b.astype(np.float32), "b")])

    g.nodes[start:end] = nodes


def rebuild_head(g):
    """Squeeze / Transpose / MatMul / Softmax over (1, T, classes) as 2-D: (T, classes)."""
    out = g.model.graph.output[0].name
    softmax = g.producer(out)
    add_bias = g.producer(softmax.input[0])
    matmul = g.producer(add_bias.input[0])
    transpose = g.producer(matmul.input[0])
    squeeze = g.producer(transpose.input[0])
    if [n.op_type for n in (softmax, add_bias, matmul, transpose, squeeze)] != [
            "Softmax", "Add", "MatMul", "Transpose", "Squeeze"]:
        raise SystemExit("unexpected recognition head")
    w = g.consts[matmul.input[1]]
    b = g.consts[add_bias.input[1]]
    at = g.nodes.index(squeeze)
    for n in (softmax, add_bias, matmul, transpose, squeeze):
        g.nodes.remove(n)
    x = g.fresh("head")
    t = g.fresh("head")
    logits = g.fresh("head")
    g.nodes[at:at] = [
        helper.make_node("Reshape", [squeeze.input[0], g.const(np.array([w.shape[0], -1], np.int64))], [x]),
        helper.make_node("Transpose", [x], [t], perm=[1, 0]),
        helper.make_node("Gemm", [t, g.const(np.ascontiguousarray(w.T), "w"), g.const(b, "b")], [logits], transB=1),
        helper.make_node("Softmax", [logits], [out], axis=1),
    ]
    del g.model.graph.output[0].type.tensor_type.shape.dim[0]


def resize_as_opset_10(g):
    """Nearest-neighbour upsampling by whole factors, in opset 10's form (input, scales)."""
    for n in g.nodes:
        if n.op_type != "Resize":
            continue
        scales = g.consts[n.input[2]]
        if attr(n, "mode") != b"nearest" or np.any(scales != np.round(scales)):
            raise SystemExit("unexpected resize in the detection graph")
        del n.input[1:]
        n.input.append(g.const(scales.astype(np.float32), "scales"))
        del n.attribute[:]
        set_attr(n, "mode", "nearest")


def convert_detection(src, dst):
    g = Graph(onnx.load(src))
    clip_bounds_as_attributes(g)
    fold_batch_norms(g)
    # Clip's bounds as attributes belong to opset 10; its Resize form goes with them.
    resize_as_opset_10(g)
    g.save(dst, 10)


def fix_input_shape(g, dims):
    """OpenCV infers every layer's shape once at import from the declared input shape; a
    dynamic one (zeros) breaks that inference for the neck. Other sizes still run."""
    shape = g.model.graph.input[0].type.tensor_type.shape
    for d, v in zip(shape.dim, dims):
        d.ClearField("dim_param")
        d.dim_value = v


def convert_recognition(src, dst):
    g = Graph(onnx.load(src))
    fix_input_shape(g, [1, 3, 48, 320])
    fold_batch_norms(g)
    rebuild_neck(g)
    rebuild_head(g)
    split_depthwise_5x5(g)
    g.save(dst, 10)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    convert_detection(os.path.join(src, "ch_PP-OCRv4_det_infer.onnx"), os.path.join(dst, "ppocr-det.onnx"))
    convert_recognition(os.path.join(src, "ch_PP-OCRv4_rec_infer.onnx"), os.path.join(dst, "ppocr-rec.onnx"))
    with open(os.path.join(src, "ppocr_keys_v1.txt"), "rb") as f:
        keys = f.read()
    with open(os.path.join(dst, "ppocr-keys.txt"), "wb") as f:
        f.write(keys)


if __name__ == "__main__":
    main()
