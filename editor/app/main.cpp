// The entry point of emberloom-editor.
#include "app/editor.h"

int main(int argc, char **argv) { return emb_editor::RunEditor(argc, argv); }
