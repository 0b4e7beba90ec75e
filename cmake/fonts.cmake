# Owned by the font work: defines the target `fonts` and CGR_GENERATED_SOURCES.
add_custom_target(fonts)
set(CGR_GENERATED_SOURCES)
set(CGR_FONT_TEST_SOURCES)
