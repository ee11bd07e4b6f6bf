// kt9-assistant: the KT9 gimbal assistant.
#include "app/startup.h"

int main(int argc, char** argv)
{
    return kt9app::runAssistant(argc, argv);
}
