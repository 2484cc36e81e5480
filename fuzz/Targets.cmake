# The fuzz targets; each NAME is built as NAME_fuzz from NAME_fuzz.cpp, with its seed
# corpus in corpus/NAME.
set(TAMVIK_FUZZ_TARGETS cipher reply bootstrap signin tree_text rows page_range pdf doc_search)
