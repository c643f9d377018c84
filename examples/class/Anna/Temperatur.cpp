// Anna's Temperatur: degrees Celsius to Fahrenheit.
#include <iostream>

double convert(double c)
{
    return c * 1.8 + 32;
}

int main()
{
    double c = 0;
    std::cout << "Eingabe in Celsius: ";
    std::cin >> c;
    std::cout << "temp. ist:" << convert(c) << "Fahrenheit." << std::endl;
}
