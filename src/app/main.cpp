// kt9-assistant: the KT9 gimbal assistant.
#include "startup.h"

int main(int argc, char** argv)
{
    return kt9app::runAssistant(argc, argv);
}
