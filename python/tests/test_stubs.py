"""The type stubs describe the package as it is: every public function,
class and method is in them with the same parameters, in the same order,
with defaults where the code has them, and each has a docstring."""

import ast
import dataclasses
import inspect
import pathlib

import pytest

import plmimage
import plmimage.dask


def stub_functions(module):
    """name or Class.name -> the stub's parameters, as (name, has a default)."""
    tree = ast.parse(pathlib.Path(module.__file__).with_suffix(".pyi").read_text())
    functions = {}

    def parameters(node):
        arguments = node.args
        positional = arguments.posonlyargs + arguments.args
        defaults = [False] * (len(positional) - len(arguments.defaults)) + [True] * len(arguments.defaults)
        listed = list(zip([argument.arg for argument in positional], defaults))
        if arguments.vararg:
            listed.append(("*" + arguments.vararg.arg, False))
        listed += [(argument.arg, default is not None)
                   for argument, default in zip(arguments.kwonlyargs, arguments.kw_defaults)]
        return listed

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = parameters(node)
        elif isinstance(node, ast.ClassDef):
            # A class's entry: its annotated fields, in order.
            functions[node.name] = [member.target.id for member in node.body if isinstance(member, ast.AnnAssign)]
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    functions[f"{node.name}.{member.name}"] = parameters(member)
    return functions


def runtime_parameters(function):
    listed = []
    for parameter in inspect.signature(function).parameters.values():
        name = "*" + parameter.name if parameter.kind is parameter.VAR_POSITIONAL else parameter.name
        listed.append((name, parameter.default is not parameter.empty))
    return listed


def public_callables(module, names):
    for name in names:
        value = getattr(module, name)
        if inspect.isclass(value):
            yield name, value
            if dataclasses.is_dataclass(value):
                continue  # its methods are made from its fields
            for member, function in vars(value).items():
                if inspect.isfunction(function) and (not member.startswith("_") or member in ("__init__", "__len__",
                                                                                              "__enter__", "__exit__")):
                    yield f"{name}.{member}", function
                elif isinstance(function, property):
                    yield f"{name}.{member}", function
        elif callable(value):
            yield name, value


MODULES = [(plmimage, plmimage.__all__), (plmimage.dask, ["index_catalogue"])]


@pytest.mark.parametrize("module, names", MODULES, ids=["plmimage", "plmimage.dask"])
def test_stubs_match_the_code(module, names):
    stubs = stub_functions(module)
    for name, value in public_callables(module, names):
        assert name in stubs, f"{name} is not in the stubs"
        if inspect.isfunction(value):
            assert stubs[name] == runtime_parameters(value), name
        elif dataclasses.is_dataclass(value):
            assert stubs[name] == [field.name for field in dataclasses.fields(value)], name


@pytest.mark.parametrize("module, names", MODULES, ids=["plmimage", "plmimage.dask"])
def test_everything_public_has_a_docstring(module, names):
    assert module.__doc__
    for name, value in public_callables(module, names):
        if not name.endswith(("__init__", "__len__", "__enter__", "__exit__")):
            assert inspect.getdoc(value), f"{name} has no docstring"
