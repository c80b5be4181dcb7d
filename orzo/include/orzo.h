// The rendering library: one header per area under orzo/.
#pragma once
