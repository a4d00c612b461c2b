// The parts of the _plmimage extension; each adds its functions to the module.
#ifndef PLM_PYTHON_BINDINGS_H
#define PLM_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace plm_python {

void bindImages(pybind11::module_& module);
void bindColours(pybind11::module_& module);
void bindTables(pybind11::module_& module);
void bindSections(pybind11::module_& module);
void bindSignatures(pybind11::module_& module);
void bindCatalogue(pybind11::module_& module);

}  // namespace plm_python

#endif
